"""A tray icon made by the page before any tray runs registers once a StatusNotifierWatcher appears on
the session bus; its pixels and its dbusmenu layout are the page's, and an Activate call and a menu
"clicked" event sent over D-Bus reach the page as events."""

import os
import re
import subprocess

import harness

PAGE = r"""<!DOCTYPE html><html><body><script type="module">
import {listen, BuiltinEvent} from '/web/event.js';
import {Image} from '/web/image.js';
import {Menu} from '/web/menu.js';
import {TrayIcon} from '/web/tray.js';
const report = (body) => fetch('/report', {method: 'POST', body: JSON.stringify(body)});
try {
  const menu = await Menu.new({items: [{id: 'show', text: '&Show window'}, {item: 'separator'},
                                       {id: 'hide', text: 'Hide window'}]});
  const icon = await Image.new(new Uint8Array([10, 20, 30, 255]), 1, 1);
  await listen(BuiltinEvent.TrayIconEvent, (e) => report({kind: 'event', payload: e.payload}));
  await listen(BuiltinEvent.MenuEvent, (e) => report({kind: 'menu', id: e.payload}));
  const tray = await TrayIcon.new({id: 'main-tray', icon, menu, tooltip: 'Kovel', menuOnLeftClick: false,
                                   action: (e) => report({kind: 'action', payload: e})});
  report({kind: 'made', id: tray.id, found: (await TrayIcon.getById('main-tray'))?.rid === tray.rid});
} catch (error) {
  report({kind: 'failed', error: String(error)});
}
</script></body></html>"""

WATCHER = "org.kde.StatusNotifierWatcher"


def gdbus(display, *args):
    result = subprocess.run(["gdbus", "call", "--session", *args], env=display.env, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result.stdout


def start_watcher(display, log):
    """A stand-in StatusNotifierWatcher that logs the items that register with it."""
    template = os.path.join(os.path.dirname(os.path.abspath(__file__)), "status_notifier_watcher.py")
    watcher = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session", "--template", template,
                                "--logfile", log], env=display.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    def answers():
        reply = subprocess.run(["gdbus", "call", "--session", "--dest", WATCHER, "--object-path",
                                "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get", WATCHER,
                                "IsStatusNotifierHostRegistered"], env=display.env, capture_output=True, text=True)
        return reply.returncode == 0 and "true" in reply.stdout
    harness.wait_until(answers, 10, "the stand-in watcher did not start")
    return watcher


def registered_item(log):
    def probe():
        if not os.path.exists(log):
            return None
        with open(log, encoding="utf-8") as f:
            found = re.search(r'RegisterStatusNotifierItem "([^"]+)"', f.read())
        return found.group(1) if found else None
    return harness.wait_until(probe, 20, "no item registered with the watcher")


with harness.BrowserTest() as t:
    t.server.serve_page_library()
    t.server.routes["/"] = harness.Route(PAGE)
    program = t.launch()
    made = t.server.wait_report(lambda r: r["kind"] in ("made", "failed"), timeout=40)
    assert made == {"kind": "made", "id": "main-tray", "found": True}, made

    # No watcher ran when the icon was made; it registers when one starts.
    log = os.path.join(t.workdir, "watcher.log")
    watcher = start_watcher(t.display, log)
    try:
        item = registered_item(log)
        assert item.startswith("org.kde.StatusNotifierItem-"), item
        on_item = ["--dest", item, "--object-path", "/StatusNotifierItem"]

        pixmap = gdbus(t.display, *on_item, "--method", "org.freedesktop.DBus.Properties.Get",
                       "org.kde.StatusNotifierItem", "IconPixmap")
        assert "[(1, 1, [byte 0xff, 0x0a, 0x14, 0x1e])]" in pixmap, pixmap
        tooltip = gdbus(t.display, *on_item, "--method", "org.freedesktop.DBus.Properties.Get",
                        "org.kde.StatusNotifierItem", "ToolTip")
        assert "'Kovel'" in tooltip, tooltip

        layout = gdbus(t.display, "--dest", item, "--object-path", "/MenuBar", "--method",
                       "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "@as []")
        labels = re.findall(r"\((\d+), \{[^}]*'label': <'([^']*)'>", layout)
        assert [label for _, label in labels] == ["_Show window", "Hide window"], layout
        assert "'type': <'separator'>" in layout, layout

        gdbus(t.display, *on_item, "--method", "org.kde.StatusNotifierItem.Activate", "10", "20")
        heard = [t.server.wait_report(lambda r: r["kind"] in ("event", "action", "failed"), timeout=20)
                 for _ in range(2)]
        click = {"id": "main-tray", "kind": "click", "button": "left", "position": {"x": 10, "y": 20}}
        assert sorted(r["kind"] for r in heard) == ["action", "event"], heard
        assert all(r["payload"] == click for r in heard), heard

        hide = dict((label, number) for number, label in labels)["Hide window"]
        gdbus(t.display, "--dest", item, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event",
              hide, "clicked", "<''>", "0")
        menu = t.server.wait_report(lambda r: r["kind"] in ("menu", "failed"), timeout=20)
        assert menu == {"kind": "menu", "id": "hide"}, menu
    finally:
        watcher.terminate()
        watcher.wait()

    code = program.terminate()
    assert code == 0, "exit code %r, stderr: %s" % (code, program.stderr())
    print("browser tray: passed")
