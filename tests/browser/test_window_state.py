"""Window state: the geometry the user left is written at exit and put back at the next start. With --windows
the Windows program, whose state file is in the user's roaming application data."""

import json
import os
import re

import harness

def state_file(program):
    """The window-state file of a run: in the XDG configuration folder, or on Windows in the user's roaming
    application data."""
    if program.display.windows:
        return os.path.join(program.display.app_data("Roaming"), ".window-state.json")
    return os.path.join(program.home, "config", "com.kovelconnect.desktop-app", ".window-state.json")


def geometry(display, window, frame):
    """(frame x, frame y, client width, client height): the client area as the X server sees it, less the
    frame's left and top edges. The frame is the window manager's; under Wine it is the Win32 frame of the
    window's style, which Wine reckons apart from the window manager's, so it is `frame`, the program's own
    measure of it."""
    info = display.xwininfo(window)
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    width = int(re.search(r"Width:\s+(\d+)", info).group(1))
    height = int(re.search(r"Height:\s+(\d+)", info).group(1))
    if display.windows:
        left, top = frame["left"], frame["top"]
    else:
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
# and each new size the program gives for its window, so that the test knows when it has seen a resize, with
# the edges of the frame the program counts around it.
PAGE = r"""<!DOCTYPE html><title>remote</title>
<script type="module">
import {listen} from '/web/event.js';
import {getCurrentWindow} from '/web/window.js';
const report = (body) => fetch('/report', {method: 'POST', body: JSON.stringify(body)});
await listen('kovel://move', (event) => report({kind: 'moved', position: event.payload}));
report({kind: 'ready'});
if (RESTORES_ITSELF) {
  // As the restore button of a title bar the page draws does.
  while (!(await getCurrentWindow().isMaximized())) await new Promise((resolve) => setTimeout(resolve, 100));
  report({kind: 'restoring'});
  await getCurrentWindow().toggleMaximize();
}
let last = null;
for (;;) {
  const window = getCurrentWindow();
  const [size, inner, outer] = await Promise.all([window.innerSize(), window.innerPosition(), window.outerPosition()]);
  const frame = {left: inner.x - outer.x, top: inner.y - outer.y};
  if (JSON.stringify([size, frame]) !== last) {
    last = JSON.stringify([size, frame]);
    report({kind: 'size', size, frame});
  }
  await new Promise((resolve) => setTimeout(resolve, 100));
}
</script>"""

with harness.BrowserTest() as t:
    t.server.serve_page_library()
    t.server.routes["/"] = harness.Route(PAGE.replace("RESTORES_ITSELF", "false"))
    first = t.launch("home")
    # The frame the program counts around its window is drawn from the window's style, the same in every run.
    frame = t.server.wait_report(lambda r: r["kind"] == "size", timeout=40)["frame"]
    window = t.display.find_window("main")
    harness.wait_until(lambda: is_maximized(t.display, window), 10, "the main window did not open maximised")
    unmaximize(t.display, window)
    t.display.wmctrl("-i", "-r", window, "-e", "0,120,90,700,500")
    harness.wait_until(lambda: geometry(t.display, window, frame)[2:] == (700, 500), 10, "the window was not resized")
    left = geometry(t.display, window, frame)
    assert first.terminate() == 0

    with open(state_file(first)) as f:
        text = f.read()
    saved = json.loads(text)["main"]
    assert list(saved) == ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated",
                           "fullscreen"], text
    assert (saved["x"], saved["y"], saved["width"], saved["height"]) == left, (saved, left)
    assert saved["maximized"] is False and saved["visible"] is True and saved["decorated"] is True, saved
    assert not text.endswith("\n") and text.startswith('{\n  "main": {\n    "width": 700,'), text

    def relaunch_and_unmaximize(restores_itself=False):
        """Starts the program again: its window opens maximised, and un-maximised, by the window manager or
        with `restores_itself` by the page, it is at `left`."""
        t.server.forget_reports()
        t.server.routes["/"] = harness.Route(PAGE.replace("RESTORES_ITSELF", "true" if restores_itself else "false"))
        program = t.launch("home")
        t.server.wait_report(lambda r: r["kind"] == "ready", timeout=40)
        window = t.display.find_window("main")
        if restores_itself:
            t.server.wait_report(lambda r: r["kind"] == "restoring", timeout=10)
        else:
            harness.wait_until(lambda: is_maximized(t.display, window), 10, "the main window did not open maximised")
            unmaximize(t.display, window)
        harness.wait_until(lambda: geometry(t.display, window, frame) == left, 10,
                           "the window came back elsewhere: %r, not %r" % (geometry(t.display, window, frame), left))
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
    with open(state_file(second)) as f:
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
                         geometry(t.display, window, frame)[2:], timeout=10)
    assert third.terminate() == 0
    with open(state_file(third)) as f:
        saved = json.load(f)["main"]
    assert saved["maximized"] is True and (saved["prev_x"], saved["prev_y"]) == left[:2], (saved, left)

    # Saved maximised twice, it comes back maximised, over the place it had before it was maximised. Wine hands
    # the window manager a window shown maximised from the start without its normal place, and the window
    # manager's un-maximise then centres it; the program's own restore goes back to that place, as on Windows.
    if t.display.windows:
        print("on Windows the page restores the window itself: under Wine the window manager's un-maximise of a "
              "window first shown maximised centres it")
    fourth, _ = relaunch_and_unmaximize(restores_itself=t.display.windows)
    assert fourth.terminate() == 0
    print("window state: passed")
