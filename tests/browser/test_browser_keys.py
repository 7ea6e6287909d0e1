"""The keys of a browser, each taken only after the page had it: Ctrl+F opens the find bar (the number of
matches, next and previous with Enter and Shift+Enter, Escape gives the page its keys back) unless the page
takes Ctrl+F itself; Ctrl+P and the page's window.print() open the print dialog."""

import os

import harness

PAGE = """<!DOCTYPE html><html><body>
<p>one <span id="a">needle</span> two <span id="b">needle</span> three <span id="c">Needle</span></p>
<script>
const documentId = String(Math.random()).slice(2);
let changes = 0, keepFind = false;
const report = (body) => fetch('/report', {method: 'POST',
  body: JSON.stringify({...body, page: location.origin + location.pathname, documentId})});
document.addEventListener('selectionchange', () => {
  const selection = getSelection();
  if (selection.rangeCount && selection.toString())
    report({kind: 'selected', id: selection.anchorNode.parentElement.id, n: ++changes});
});
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey && event.key === 'f' && keepFind) { event.preventDefault(); report({kind: 'kept'}); }
  if (event.ctrlKey || event.altKey) return;
  if (event.key === 'x') window.print();
  else if (event.key === 'k' || event.key === 'u') { keepFind = event.key === 'k'; report({kind: 'key', key: event.key}); }
});
addEventListener('load', () => report({kind: 'shown'}));
</script></body></html>"""

with harness.BrowserTest() as t:
    t.server.routes["/"] = harness.Route(PAGE)
    program = t.launch(extra_env={"KOVEL_DEBUG_FIND": "1"})
    t.server.wait_report(lambda r: r["kind"] == "shown", timeout=40)
    window = t.display.find_window("main")

    def find_bar_says(text, count=1):
        harness.wait_until(lambda: program.stderr().count("find bar: %s\n" % text) >= count, 15,
                           "the find bar did not say %r" % text)

    def key_reached_page(key):
        t.display.press(window, key)
        return t.server.wait_report(lambda r: r["kind"] == "key" and r["key"] == key)

    # Find: the matches counted, the first selected; Enter goes on, Shift+Enter back; Escape closes.
    t.display.press(window, "ctrl+f")
    find_bar_says("open")
    t.display.xdotool("type", "needle")
    find_bar_says("3 matches")
    last = 0

    def selected(expected):
        global last
        report = t.server.wait_report(lambda r: r["kind"] == "selected" and r["n"] > last and r["id"] == expected)
        last = report["n"]
    selected("a")
    for key, expected in (("Return", "b"), ("Return", "c"), ("Return", "a"), ("shift+Return", "c")):
        t.display.xdotool("key", key)
        selected(expected)
    t.display.xdotool("key", "Escape")
    find_bar_says("closed")
    key_reached_page("u")  # the page has the keyboard again

    # A page that takes Ctrl+F keeps it: the bar opens only for the press the page lets through.
    key_reached_page("k")
    t.display.press(window, "ctrl+f")
    t.server.wait_report(lambda r: r["kind"] == "kept")
    key_reached_page("u")
    t.display.press(window, "ctrl+f")
    find_bar_says("open", 2)
    t.display.xdotool("key", "Escape")
    find_bar_says("closed", 2)
    assert program.stderr().count("find bar: open\n") == 2, program.stderr()

    # Ctrl+P and window.print(): the print dialog, beside the window; Escape cancels it.
    def print_dialogs():
        return [w for w in t.display.client_windows()
                if "WM_NAME(STRING) = \"Print\"" in t.display.xprop("-id", w, "WM_NAME")]
    for key in ("ctrl+p", "x"):
        t.display.press(window, key)
        dialog = harness.wait_until(print_dialogs, 15, "%s did not open the print dialog" % key)[0]
        assert window.lower() in t.display.xprop("-id", dialog, "WM_TRANSIENT_FOR").lower()
        t.display.xdotool("windowactivate", "--sync", dialog)
        t.display.xdotool("key", "Escape")
        harness.wait_until(lambda: not print_dialogs(), 15, "the print dialog did not close")
    assert program.terminate() == 0
    print("browser keys: passed")
