"""Window state: the geometry the user left is written at exit and put back at the next start."""

import json
import os
import re

import harness

STATE_FILE = ("config", "com.kovelconnect.desktop-app", ".window-state.json")


def geometry(display, window):
    """(frame x, frame y, client width, client height) as the X server sees it."""
    info = display.xwininfo(window)
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    width = int(re.search(r"Width:\s+(\d+)", info).group(1))
    height = int(re.search(r"Height:\s+(\d+)", info).group(1))
    extents = display.xprop("-id", window, "_NET_FRAME_EXTENTS")
    left, _right, top, _bottom = [int(v) for v in extents.split("=")[1].split(",")]
    return x - left, y - top, width, height


def unmaximize(display, window):
    display.wmctrl("-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz")
    harness.wait_until(lambda: "MAXIMIZED" not in display.xprop("-id", window, "_NET_WM_STATE"), 10,
                       "the window stayed maximised")


def is_maximized(display, window):
    state = display.xprop("-id", window, "_NET_WM_STATE")
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


# Reports every move the program takes note of, so that the test acts only on places the program has seen,
# and each new size the program gives for its window, so that the test knows when it has seen a resize.
PAGE = r"""<!DOCTYPE html><title>remote</title>
<script type="module">
import {listen} from '/web/event.js';
import {getCurrentWindow} from '/web/window.js';
const report = (body) => fetch('/report', {method: 'POST', body: JSON.stringify(body)});
await listen('kovel://move', (event) => report({kind: 'moved', position: event.payload}));
report({kind: 'ready'});
let last = null;
for (;;) {
  const size = await getCurrentWindow().innerSize();
  if (JSON.stringify(size) !== last) {
    last = JSON.stringify(size);
    report({kind: 'size', size});
  }
  await new Promise((resolve) => setTimeout(resolve, 100));
}
</script>"""

with harness.BrowserTest() as t:
    t.server.serve_page_library()
    t.server.routes["/"] = harness.Route(PAGE)
    first = t.launch("home")
    window = t.display.find_window("main")
    harness.wait_until(lambda: is_maximized(t.display, window), 10, "the main window did not open maximised")
    unmaximize(t.display, window)
    t.display.wmctrl("-i", "-r", window, "-e", "0,120,90,700,500")
    harness.wait_until(lambda: geometry(t.display, window)[2:] == (700, 500), 10, "the window was not resized")
    left = geometry(t.display, window)
    assert first.terminate() == 0

    with open(os.path.join(first.home, *STATE_FILE)) as f:
        text = f.read()
    saved = json.loads(text)["main"]
    assert list(saved) == ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated",
                           "fullscreen"], text
    assert (saved["x"], saved["y"], saved["width"], saved["height"]) == left, (saved, left)
    assert saved["maximized"] is False and saved["visible"] is True and saved["decorated"] is True, saved
    assert not text.endswith("\n") and text.startswith('{\n  "main": {\n    "width": 700,'), text

    def relaunch_and_unmaximize():
        """Starts the program again: its window opens maximised, and un-maximised it is at `left`."""
        t.server.forget_reports()
        program = t.launch("home")
        t.server.wait_report(lambda r: r["kind"] == "ready", timeout=40)
        window = t.display.find_window("main")
        harness.wait_until(lambda: is_maximized(t.display, window), 10, "the main window did not open maximised")
        unmaximize(t.display, window)
        harness.wait_until(lambda: geometry(t.display, window) == left, 10,
                           "the window came back elsewhere: %r, not %r" % (geometry(t.display, window), left))
        # A loaded machine may hand the program the next move before this one; it must see this place first.
        t.server.wait_report(lambda r: r["kind"] == "moved" and (r["position"]["x"], r["position"]["y"]) == left[:2],
                             timeout=10)
        return program, window

    # The window opens maximised as configured; un-maximised it is where the user left it.
    second, window = relaunch_and_unmaximize()

    # Left maximised, the state file says so.
    t.display.wmctrl("-i", "-r", window, "-b", "add,maximized_vert,maximized_horz")
    harness.wait_until(lambda: is_maximized(t.display, window), 10, "the window did not maximise")
    assert second.terminate() == 0
    with open(os.path.join(second.home, *STATE_FILE)) as f:
        saved = json.load(f)["main"]
    assert saved["maximized"] is True and (saved["width"], saved["height"]) == (700, 500), saved
    assert (saved["prev_x"], saved["prev_y"]) == left[:2], (saved, left)

    # Left maximised once more without being touched. The program learns where its maximised window stands
    # only after it has put it back there; the place to return to is still the one the user left.
    t.server.forget_reports()
    third = t.launch("home")
    t.server.wait_report(lambda r: r["kind"] == "ready", timeout=40)
    window = t.display.find_window("main")
    harness.wait_until(lambda: is_maximized(t.display, window), 10, "the main window did not open maximised")
    t.server.wait_report(lambda r: r["kind"] == "size" and (r["size"]["width"], r["size"]["height"]) ==
                         geometry(t.display, window)[2:], timeout=10)
    assert third.terminate() == 0
    with open(os.path.join(third.home, *STATE_FILE)) as f:
        saved = json.load(f)["main"]
    assert saved["maximized"] is True and (saved["prev_x"], saved["prev_y"]) == left[:2], (saved, left)

    # Saved maximised twice, it comes back maximised, over the place it had before it was maximised.
    fourth, _ = relaunch_and_unmaximize()
    assert fourth.terminate() == 0
    print("window state: passed")
