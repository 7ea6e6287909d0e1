"""A popup menu built by the page opens where the page asks and a click on its item reaches the page; a
window menu built by the page appears above the web view, its mnemonics open it from the keyboard, and
its accelerator reaches the page as the item's event while the page reflects the check mark."""

import harness

PAGE = r"""<!DOCTYPE html><html><body style="margin:0;height:100vh;background:#eee">
<script type="module">
import {listen, BuiltinEvent} from '/web/event.js';
import {Menu, CheckMenuItem} from '/web/menu.js';
const report = (body) => fetch('/report', {method: 'POST', body: JSON.stringify(body)});
try {
  const dark = await CheckMenuItem.new({id: 'dark', text: '&Dark', accelerator: 'CmdOrCtrl+Shift+D'});
  const popup = await Menu.new({items: [{id: 'popup-first', text: 'First item in the popup menu'},
                                        {id: 'popup-second', text: 'Second'}]});
  const bar = await Menu.new({items: [
    {text: '&File', items: [{id: 'open', text: '&Open', action: (id) => report({kind: 'action', id})},
                            {item: 'separator'}, {item: 'quit'}]},
    {text: '&View', items: [dark]},
  ]});
  await listen(BuiltinEvent.MenuEvent, async (e) => {
    report({kind: 'event', id: e.payload, dark: await dark.isChecked()});
    if (e.payload !== 'popup-first') return;
    // The popup did its part; now the window menu, which takes its room from the web view.
    const before = innerHeight;
    await bar.setAsWindowMenu();
    const start = performance.now();
    while (innerHeight === before && performance.now() - start < 10000)
      await new Promise((resolve) => requestAnimationFrame(resolve));
    report({kind: 'bar', before, after: innerHeight});
  });
  await popup.popup({x: 40, y: 40});
  report({kind: 'popped'});
} catch (error) {
  report({kind: 'failed', error: String(error)});
}
</script></body></html>"""

with harness.BrowserTest() as t:
    t.server.serve_page_library()
    t.server.routes["/"] = harness.Route(PAGE)
    program = t.launch()
    popped = t.server.wait_report(lambda r: r["kind"] in ("popped", "failed"), timeout=40)
    assert popped["kind"] == "popped", popped
    window = t.display.find_window("main")

    # The popup's first item starts at (40, 40) in the web view, which fills the window for now.
    t.display.xdotool("mousemove", "--window", window, "90", "52", "click", "1")
    event = t.server.wait_report(lambda r: r["kind"] in ("event", "failed"), timeout=20)
    assert event == {"kind": "event", "id": "popup-first", "dark": False}, event

    bar = t.server.wait_report(lambda r: r["kind"] in ("bar", "failed"), timeout=20)
    assert bar["kind"] == "bar" and 0 < bar["before"] - bar["after"] < 80, bar

    # The accelerator, with the focus in the web view, flips the check item, and the page sees it.
    t.display.xdotool("windowactivate", "--sync", window)
    t.display.xdotool("mousemove", "--window", window, "300", "300", "click", "1")
    t.display.xdotool("key", "ctrl+shift+d")
    event = t.server.wait_report(lambda r: r["kind"] in ("event", "failed"), timeout=20)
    assert event == {"kind": "event", "id": "dark", "dark": True}, event

    # Alt+F opens "&File" on the bar, O activates "&Open": the item's action and the event both hear it.
    t.display.xdotool("key", "alt+f", "o")
    heard = [t.server.wait_report(lambda r: r["kind"] in ("event", "action", "failed"), timeout=20) for _ in range(2)]
    assert sorted(r["kind"] for r in heard) == ["action", "event"], heard
    assert all(r["id"] == "open" for r in heard), heard

    code = program.terminate()
    assert code == 0, "exit code %r, stderr: %s" % (code, program.stderr())
    print("browser menu: passed")
