"""Without a display to open (no compositor at WAYLAND_DISPLAY, no DISPLAY) the program's start fails
cleanly: one line on standard error that names what was tried, code 101, no abort and no window."""

import argparse
import os
import subprocess
import tempfile

parser = argparse.ArgumentParser()
parser.add_argument("--program", required=True)
parser.add_argument("--keys")
args = parser.parse_args()

with tempfile.TemporaryDirectory(prefix="kovel-no-display-") as home:
    base = {key: value for key, value in os.environ.items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND")}
    base.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                 "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
                 "XDG_RUNTIME_DIR": home, "NO_AT_BRIDGE": "1"})
    cases = [
        ({"WAYLAND_DISPLAY": "kovel-no-compositor"},
         "WAYLAND_DISPLAY=kovel-no-compositor, DISPLAY unset, GDK_BACKEND unset"),
        ({"WAYLAND_DISPLAY": "kovel-no-compositor", "DISPLAY": ":97", "GDK_BACKEND": "x11"},
         "WAYLAND_DISPLAY=kovel-no-compositor, DISPLAY=:97, GDK_BACKEND=x11"),
        ({}, "WAYLAND_DISPLAY unset, DISPLAY unset, GDK_BACKEND unset"),
    ]
    for extra, named in cases:
        run = subprocess.run([args.program], env=dict(base, **extra), capture_output=True, text=True, timeout=60)
        lines = [line for line in run.stderr.splitlines() if line.startswith("error while running")]
        assert run.returncode == 101, (extra, run.returncode, run.stderr)
        assert lines == ["error while running kovel application: cannot open a display (%s)" % named], run.stderr
        assert run.stdout == "", run.stdout
print("browser no display: passed")
