"""Under a Wayland compositor the first start, with no saved state, opens maximised and keeps the
configured size as the normal size: the compositor's first configure carries the maximised size before GTK
says the window is maximised, and that size is not the window's own. A Wayland client cannot know or set its
place on the screen: a start with a state saved in an X11 session restores its size and keeps its position
in the file as it was, instead of saving 0,0 over it."""

import argparse
import json
import os
import shutil
import tempfile

import harness

parser = argparse.ArgumentParser()
parser.add_argument("--program", required=True)
parser.add_argument("--keys")
args = parser.parse_args()

PAGE = "<!DOCTYPE html><script>fetch('/report', {method: 'POST', body: JSON.stringify([innerWidth, innerHeight])})</script>"
# What an X11 session saved: a window of its own size at its own place, which it returns to from maximised.
SAVED_UNDER_X11 = {"width": 900, "height": 700, "x": 300, "y": 200, "prev_x": 250, "prev_y": 150,
                   "maximized": False, "visible": True, "decorated": True, "fullscreen": False}

workdir = tempfile.mkdtemp(prefix="kovel-wayland-")
server = harness.WebServer()
home = os.path.join(workdir, "home")
state_file = os.path.join(home, "config", "com.kovelconnect.desktop-app", ".window-state.json")
display = harness.WaylandDisplay(workdir, os.path.join(home, "runtime"))
program = None


def run_once():
    """Starts the program, waits for its page and ends it; the state it saved for "main" and the page's size."""
    global program
    server.forget_reports()
    program = harness.Program(args.program, display, home)
    page_size = server.wait_report(timeout=40)
    assert program.terminate() == 0, program.stderr()
    with open(state_file) as f:
        return json.load(f)["main"], page_size


try:
    server.routes["/"] = harness.Route(PAGE)
    main, _ = run_once()
    assert main["maximized"] is True, main
    # The configured size (800 × 600), not the output's (1280 × 800, less the title bar).
    assert (main["width"], main["height"]) == (800, 600), main

    with open(state_file, "w") as f:
        json.dump({"main": SAVED_UNDER_X11}, f)
    main, page_size = run_once()
    # The window opens maximised, as configured (and as under X11), to return to the saved size ...
    assert page_size[0] == 1280, page_size
    # ... and the state is written back as it was read, but maximised: the place saved under X11 is still
    # there for the next X11 session, not 0,0.
    assert main == dict(SAVED_UNDER_X11, maximized=True), main
    print("browser wayland window state: passed")
except BaseException:
    if program:
        print("--- program stderr ---\n" + program.stderr())
    print("kept %s for inspection" % workdir)
    raise
else:
    shutil.rmtree(workdir, ignore_errors=True)
finally:
    if program:
        program.kill()
    display.close()
    server.close()
