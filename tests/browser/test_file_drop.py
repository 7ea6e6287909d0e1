"""Files dragged from another program onto the window reach page script as the window's drag events,
and the page itself never sees the drop."""

import os
import subprocess
import time

import harness

PAGE = r"""<!DOCTYPE html><html><body style="margin:0;height:100vh"><script type="module">
import {listen} from '/web/event.js';
const report = (body) => fetch('/report', {method: 'POST', body: JSON.stringify(body)});
for (const name of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'])
  await listen('kovel://' + name, (event) => report({kind: name, payload: event.payload}));
window.addEventListener('drop', () => report({kind: 'page-drop'}));
report({kind: 'ready'});
</script></body></html>"""


def drag(display, points, release=True):
    """Presses the first button at the first point, moves through the others and releases."""
    x, y = points[0]
    display.xdotool("mousemove", str(x), str(y), "mousedown", "1")
    for x, y in points[1:]:
        for _ in range(3):  # several motions at each stop, as a hand makes
            display.xdotool("mousemove", str(x), str(y))
            time.sleep(0.15)
            x += 1
    if release:
        display.xdotool("mouseup", "1")


with harness.BrowserTest() as t:
    files = [os.path.join(t.workdir, name) for name in ("a.txt", "with space.txt")]
    for path in files:
        with open(path, "w") as f:
            f.write("x")
    t.server.serve_page_library()
    t.server.routes["/"] = harness.Route(PAGE)
    program = t.launch()
    t.server.wait_report(lambda r: r["kind"] == "ready", timeout=40)
    window = t.display.find_window("main")
    harness.wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in t.display.xprop("-id", window, "_NET_WM_STATE"),
                       15, "the main window is not maximised")

    source = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "drag_source.py"), *files],
                              env=t.display.env)
    try:
        t.display.find_window("drag-source")
        time.sleep(0.5)

        # Into the window and dropped there.
        drag(t.display, [(60, 60), (400, 300), (600, 400)])
        enter = t.server.wait_report(lambda r: r["kind"] == "drag-enter", timeout=10)
        assert enter["payload"]["paths"] == files, enter
        assert set(enter["payload"]["position"]) == {"x", "y"}, enter
        t.server.wait_report(lambda r: r["kind"] == "drag-over", timeout=10)
        dropped = t.server.wait_report(lambda r: r["kind"] in ("drag-drop", "drag-leave", "page-drop"), timeout=10)
        assert dropped["kind"] == "drag-drop", dropped
        assert dropped["payload"]["paths"] == files, dropped
        position = dropped["payload"]["position"]
        assert 550 <= position["x"] <= 700 and 330 <= position["y"] <= 450, position

        # Into the window and back out: a leave, and no drop.
        drag(t.display, [(60, 60), (600, 400), (60, 60)])
        t.server.wait_report(lambda r: r["kind"] == "drag-enter", timeout=10)
        left = t.server.wait_report(lambda r: r["kind"] in ("drag-drop", "drag-leave", "page-drop"), timeout=10)
        assert left == {"kind": "drag-leave", "payload": None}, left
        time.sleep(0.5)
        late = []
        while not t.server.reports.empty():
            late.append(t.server.reports.get())
        assert not [r for r in late if r["kind"] in ("drag-drop", "page-drop")], late
    finally:
        source.terminate()
        source.wait(5)

    code = program.terminate()
    assert code == 0, "exit code %r, stderr: %s" % (code, program.stderr())
    print("browser file drop: passed")
