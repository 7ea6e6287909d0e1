"""Under a Wayland compositor the first start, with no saved state, opens maximised and keeps the
configured size as the normal size: the compositor's first configure carries the maximised size before GTK
says the window is maximised, and that size is not the window's own."""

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

workdir = tempfile.mkdtemp(prefix="kovel-wayland-")
server = harness.WebServer()
home = os.path.join(workdir, "home")
display = harness.WaylandDisplay(workdir, os.path.join(home, "runtime"))
program = None
try:
    server.routes["/"] = harness.Route("<!DOCTYPE html><script>fetch('/report', {method: 'POST', body: '{}'})</script>")
    program = harness.Program(args.program, display, home)
    server.wait_report(timeout=40)
    assert program.terminate() == 0
    state_file = os.path.join(home, "config", "com.kovelconnect.desktop-app", ".window-state.json")
    with open(state_file) as f:
        main = json.load(f)["main"]
    assert main["maximized"] is True, main
    # The configured size (800 × 600), not the output's (1280 × 800, less the title bar).
    assert (main["width"], main["height"]) == (800, 600), main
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
