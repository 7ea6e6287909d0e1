"""Runs the real program under Xvfb and openbox against a local web server on localhost:5173.

Pages served by the server report what they see by POSTing JSON to /report; tests wait for those
reports and inspect the program's window through the X server.
"""

import argparse
import errno
import getpass
import json
import os
import queue
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = 5173


class Route:
    """One answer of the web server. With `gate`, the answer waits until the test sets that event. A
    route may also be a function that gives the Route for each request."""

    def __init__(self, body, content_type="text/html; charset=utf-8", status=200, gate=None, headers=None):
        self.body = body.encode() if isinstance(body, str) else body
        self.content_type = content_type
        self.status = status
        self.gate = gate
        self.headers = headers or {}


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, family, owner):
        self.address_family = family
        self.owner = owner
        super().__init__(address, _Handler)


class _Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def setup(self):
        self.opened_at = time.monotonic()
        self.opened_wall_clock = time.time()
        super().setup()

    def _answer(self):
        owner = self.server.owner
        path = self.path.split("?")[0]
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        owner.requests.put({"method": self.command, "path": self.path, "headers": dict(self.headers), "body": body,
                            "at": time.time(), "connection_opened_at": self.opened_wall_clock})
        if path == "/report" and self.command == "POST":
            owner.reports.put(json.loads(body or b"null"))
            route = Route("", "text/plain", 204)
        else:
            route = owner.routes.get(path) or Route("not found", "text/plain", 404)
            if callable(route):  # a route that answers each request anew
                route = route()
        if route.gate is not None:
            route.gate.wait(60)
        # A connection over a real network is usable only after its handshakes; one opened ahead of time
        # has them behind it by the time its request comes.
        handshakes_left = self.opened_at + owner.connect_latency - time.monotonic()
        if handshakes_left > 0:
            time.sleep(handshakes_left)
        self.send_response(route.status)
        self.send_header("Content-Type", route.content_type)
        self.send_header("Content-Length", str(len(route.body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        for name, value in route.headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(route.body)

    do_GET = do_POST = do_HEAD = _answer


class WebServer:
    """Serves `routes` on both loopback addresses, since "localhost" may resolve to either."""

    def __init__(self, port=PORT):
        self.routes = {}
        # Seconds that each new connection takes before it can answer, as TCP and TLS handshakes would.
        self.connect_latency = 0.0
        self.reports = queue.Queue()
        self.requests = queue.Queue()
        self._servers = [_Server(("127.0.0.1", port), socket.AF_INET, self)]
        try:
            self._servers.append(_Server(("::1", port), socket.AF_INET6, self))
        except OSError as error:
            if error.errno == errno.EADDRINUSE:
                raise  # another server would answer the program's requests for "localhost"
            # no IPv6 loopback here
        for server in self._servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def serve_page_library(self):
        """Serves the page-side library's modules under /web/, as a remote application bundles them."""
        folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "src")
        for name in os.listdir(folder):
            if name.endswith(".js"):
                with open(os.path.join(folder, name), "rb") as f:
                    self.routes["/web/" + name] = Route(f.read(), "text/javascript; charset=utf-8")

    def wait_report(self, predicate=lambda report: True, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError("no matching report from the page within %.0f s" % timeout)
            try:
                report = self.reports.get(timeout=remaining)
            except queue.Empty:
                continue
            if predicate(report):
                return report

    def wait_posted(self, path, predicate=lambda body: True, timeout=30.0):
        """The JSON body of the next POST to `path` that `predicate` accepts."""
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError("nothing matching was posted to %s within %.0f s" % (path, timeout))
            try:
                request = self.requests.get(timeout=remaining)
            except queue.Empty:
                continue
            if request["method"] == "POST" and request["path"] == path:
                body = json.loads(request["body"] or b"null")
                if predicate(body):
                    return body

    def forget_reports(self):
        """Drops what earlier pages reported, so that waits see only what comes next."""
        while not self.reports.empty():
            self.reports.get_nowait()

    def close(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()


def start_session_bus(env):
    """A private session bus, its address put into `env`; its services write to /dev/null, not into the
    program's output."""
    read_end, write_end = os.pipe()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % write_end],
                           pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        env["DBUS_SESSION_BUS_ADDRESS"] = pipe.readline().strip()
    return bus


def start_x_server():
    """A private X server of 1280 × 800 and its display name."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        return xvfb, ":" + pipe.readline().strip()


class Display:
    """A private X server with a window manager, so that maximising and focus behave as on a desktop."""

    wayland = False
    windows = False
    runtime = None  # each program has a runtime folder of its own

    def __init__(self, workdir):
        self.xvfb, self.name = start_x_server()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.bus = start_session_bus(self.env)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        def window_manager_ready():
            if self.wm.poll() is not None:
                raise AssertionError("the window manager exited with %r" % self.wm.returncode)
            return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK")
        # A cold start on a busy machine may take openbox several seconds (theme, fonts).
        wait_until(window_manager_ready, 30, "the window manager did not start")
        self.workdir = workdir

    def xprop(self, *args):
        result = subprocess.run(["xprop", *args], env=self.env, capture_output=True, text=True)
        return result.stdout

    def client_windows(self):
        line = self.xprop("-root", "_NET_CLIENT_LIST")
        if "#" not in line:
            return []
        return [w.strip() for w in line.split("#", 1)[1].split(",") if w.strip()]

    def find_window(self, role, timeout=30.0):
        def lookup():
            for window in self.client_windows():
                if '"%s"' % role in self.xprop("-id", window, "WM_WINDOW_ROLE"):
                    return window
                # A Windows program's windows have no role; its main window is the one with the program's
                # title.
                if self.windows and role == "main" and '"Kovel Connect"' in self.xprop("-id", window, "WM_NAME"):
                    return window
            return None

        return wait_until(lookup, timeout, "no window with role %r appeared" % role)

    def xwininfo(self, window):
        return subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True, text=True).stdout

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def press(self, window, key):
        """Gives `window` the keyboard and presses `key` (xdotool's names: "F5", "ctrl+f", "alt+Left")."""
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("key", key)

    def wmctrl(self, *args):
        subprocess.run(["wmctrl", *args], env=self.env, check=True)

    def close_window(self, window):
        """Asks the window manager to close a window, as the title bar's close button does."""
        self.wmctrl("-i", "-c", window)

    def screenshot(self, name):
        path = os.path.join(self.workdir, name)
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        return path

    def close(self):
        for process in (self.wm, self.bus, self.xvfb):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


class WindowsDisplay(Display):
    """The Windows program under Wine, on a private X server with a window manager. Every program of a test
    runs in one Wine prefix, the test's Windows user, copied from a prefix made once beside the program; the
    stand-in WebView2 runtime shows its pages with Chromium."""

    windows = True
    CHROMIUM = "/usr/lib/chromium/chromium"

    def __init__(self, workdir, program, standin):
        super().__init__(workdir)
        self.prefix = os.path.join(workdir, "prefix")
        subprocess.run(["cp", "-a", template_prefix(os.path.dirname(program)), self.prefix], check=True)
        runtime = os.path.join(workdir, "runtime", "EBWebView", "x64")
        os.makedirs(runtime)
        shutil.copy(standin, runtime)
        self.env.update({
            "WINEPREFIX": self.prefix, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "KOVEL_STANDIN_CHROMIUM": self.CHROMIUM,
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(os.path.join(workdir, "runtime")),
            # what the program asked of the web view, for a failed test's inspection
            "KOVEL_STANDIN_TRANSCRIPT": windows_path(os.path.join(workdir, "web-view-transcript.txt")),
        })

    def app_data(self, kind):
        """The program's folder in the Windows user's application data: `kind` "Local" or "Roaming"."""
        return os.path.join(self.prefix, "drive_c", "users", getpass.getuser(), "AppData", kind,
                            "com.kovelconnect.desktop-app")

    def set_registry_values(self, key, values):
        """Sets values under a registry key of the prefix, in one import: text (REG_SZ) or bytes (REG_BINARY)."""
        path = os.path.join(self.workdir, "values.reg")
        with open(path, "w", newline="\r\n") as f:
            f.write("REGEDIT4\n\n[%s]\n" % key)
            for name, value in values.items():
                data = "hex:" + ",".join("%02x" % b for b in value) if isinstance(value, bytes) else json.dumps(value)
                f.write("%s=%s\n" % (json.dumps(name), data))
        subprocess.run(["wine", "regedit", "/S", windows_path(path)], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def registry_value(self, key, name):
        """The data of a registry value of the prefix as `reg query` prints it (REG_BINARY as hex digits), or
        None when it is not there."""
        listing = subprocess.run(["wine", "reg", "query", key, "/v", name], env=self.env, capture_output=True,
                                 text=True).stdout
        for line in listing.splitlines():
            # "    <name>    <type>    <data>", the data as it is, spaces at its end included
            fields = line[4:].split("    ", 2)
            if len(fields) == 3 and fields[0] == name:
                return fields[2]
        return None

    def close(self):
        # The prefix's programs end with its server, and the engine with them.
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        super().close()


def windows_path(path):
    """A Unix path as Wine's Windows programs see it (the drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def template_prefix(folder):
    """A Wine prefix made once in `folder`, which each test copies: making one takes Wine many seconds."""
    import fcntl
    template = os.path.join(os.path.abspath(folder), "wine-prefix")
    with open(os.path.join(folder, "wine-prefix.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(template, "ready")):
            shutil.rmtree(template, ignore_errors=True)
            env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
            env.update({"WINEPREFIX": template, "WINEDEBUG": "-all", "WINEARCH": "win64",
                        # no Mono or Gecko installers, which would ask to download them
                        "WINEDLLOVERRIDES": "mscoree,mshtml="})
            quiet = {"env": env, "stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                     "stderr": subprocess.DEVNULL, "check": True}
            subprocess.run(["wineboot", "-i"], **quiet)
            subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/d", "win10", "/f"], **quiet)
            subprocess.run(["wineserver", "-w"], **quiet)
            open(os.path.join(template, "ready"), "w").close()
    return template


class WaylandDisplay:
    """A Wayland compositor (weston, its desktop shell: a panel above, windows maximised below it) with a
    private session bus, for what a Wayland session changes. Headless it has no keyboard or pointer; nested in
    a private X server (`nested`) it has both, from that server, and its output is that server's screen. Its
    socket is in `runtime`, which must be the program's XDG_RUNTIME_DIR: WebKit's sandbox lets the page's
    process reach the compositor only there."""

    wayland = True
    windows = False

    def __init__(self, workdir, runtime, nested=False):
        self.runtime = runtime
        self.workdir = workdir
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.log = os.path.join(workdir, "weston.log")
        compositor_env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        self.xvfb = None
        if nested:
            self.xvfb, self.x_display = start_x_server()
            compositor_env["DISPLAY"] = self.x_display
            backend = ["--backend=x11-backend.so", "--use-pixman"]
        else:
            backend = ["--backend=headless-backend.so"]
        with open(self.log, "wb") as log:
            self.compositor = subprocess.Popen(
                ["weston", *backend, "--socket=kovel-wayland", "--width=1280", "--height=800", "--idle-time=0"],
                env=compositor_env, stdout=log, stderr=log)
        socket_path = os.path.join(self.runtime, "kovel-wayland")
        wait_until(lambda: os.path.exists(socket_path), 30, "weston did not start")
        if nested:
            # weston answers before its shell has put up the panel, and a window maximised before that fills
            # the output, its title bar under the panel for good: programs start once the panel is drawn.
            wait_until(self.panel_drawn, 30, "weston's shell did not draw its panel")
        self.env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "GDK_BACKEND")}
        self.env.update({"WAYLAND_DISPLAY": "kovel-wayland", "GDK_BACKEND": "wayland"})
        self.bus = start_session_bus(self.env)

    PANEL_HEIGHT = 32  # weston's panel, along the top of the output

    def panel_drawn(self):
        """Whether the output shows the panel: a band darker than the background below it."""
        column = grey_levels(self.screenshot("panel.png"), 640, 0, 1, self.PANEL_HEIGHT + 1)
        below = column[-1][0]
        return below > 0 and all(row[0] < below for row in column[:-1])

    # The cross that GTK's theme draws on the close button of a window's title bar, for a window maximised
    # below the panel: the left, top and size of its square. A click on its centre presses the button.
    MAXIMISED_CLOSE_CROSS = (1258, 46, 8)

    def shows_maximised_close_button(self):
        """Whether the output shows the close button of a maximised window's title bar where it belongs: the
        cross's two diagonals inked on the light title bar, which is there only once the window is maximised
        and drawn."""
        left, top, size = self.MAXIMISED_CLOSE_CROSS
        margin = 8
        box = grey_levels(self.screenshot("close-button.png"), left - margin, top - margin, size + 2 * margin,
                          size + 2 * margin)
        def on_cross(x, y):  # on one of the square's diagonals, give or take a pixel
            return 0 <= x < size and 0 <= y < size and (abs(x - y) <= 1 or abs(x + y - size + 1) <= 1)

        cross, around = [], []
        for y, row in enumerate(box):
            for x, level in enumerate(row):
                (cross if on_cross(x - margin, y - margin) else around).append(level)
        inked = sum(1 for level in cross if level < 170)
        return inked >= len(cross) * 2 // 3 and all(level >= 200 for level in around)

    def close_maximised_window(self):
        """Clicks the close button of the maximised window's title bar, as the user would (nested only), once
        the output shows it."""
        # The pointer waits in the middle of the output (where it starts: no --sync, which would wait for a
        # motion), since on the button it would hide the cross and light the button up. The X server passes
        # each motion to weston before what comes after it, in order.
        self.xdotool("mousemove", "640", "400")
        wait_until(self.shows_maximised_close_button, 30,
                   "no maximised window's close button is on the output (the last look: %s)" %
                   os.path.join(self.workdir, "close-button.png"))
        left, top, size = self.MAXIMISED_CLOSE_CROSS
        self.xdotool("mousemove", "--sync", str(left + size // 2), str(top + size // 2), "click", "1")

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.x_display), check=True)

    def screenshot(self, name):
        """The compositor's output (nested only)."""
        path = os.path.join(self.workdir, name)
        subprocess.run(["import", "-window", "root", path], env=dict(os.environ, DISPLAY=self.x_display), check=True)
        return path

    def close(self):
        for process in (self.bus, self.compositor, self.xvfb):
            if process is None:
                continue
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


def wait_until(probe, timeout, message):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(message)


def grey_levels(png_path, left, top, width, height):
    """The grey levels (0 to 255) of a screenshot's pixels in a box, as rows."""
    raw = subprocess.run(["convert", png_path, "-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage",
                          "-colorspace", "gray", "-depth", "8", "gray:-"], capture_output=True, check=True).stdout
    assert len(raw) == width * height, "the box %r lies outside the screenshot" % ((left, top, width, height),)
    return [raw[row * width:(row + 1) * width] for row in range(height)]


def count_pixels_near(png_path, rgb, tolerance=40, skip_top=0):
    """How many pixels of a screenshot, below its top `skip_top` rows, are close to the colour `rgb`."""
    raw = subprocess.run(["convert", png_path, "-crop", "+0+%d" % skip_top, "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    r0, g0, b0 = rgb
    count = 0
    for i in range(0, len(raw) - 2, 3):
        if abs(raw[i] - r0) <= tolerance and abs(raw[i + 1] - g0) <= tolerance and abs(raw[i + 2] - b0) <= tolerance:
            count += 1
    return count


def start_notification_server(display, log, capabilities=None):
    """A notification server on the session bus that logs every call; by default it reads body markup."""
    parameters = ["--parameters", json.dumps({"capabilities": capabilities})] if capabilities else []
    server = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session", "--template", "notification_daemon",
                               "--logfile", log, *parameters], env=display.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    def answers():
        reply = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                                "--object-path", "/org/freedesktop/Notifications",
                                "--method", "org.freedesktop.Notifications.GetCapabilities"],
                               env=display.env, capture_output=True, text=True)
        return reply.returncode == 0 and "body" in reply.stdout
    wait_until(answers, 10, "the notification server did not start")
    return server


def notify_calls(log, count):
    def probe():
        with open(log, encoding="utf-8") as f:
            calls = [line for line in f if " Notify " in line]
        return calls if len(calls) >= count else None
    return wait_until(probe, 10, "the notifications did not reach the server")


def descendants(pid):
    """The processes below `pid`, as (pid, command line) pairs."""
    listing = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,args="], capture_output=True, text=True).stdout
    children = {}
    for line in listing.splitlines():
        fields = line.split(None, 2)
        children.setdefault(int(fields[1]), []).append((int(fields[0]), fields[2] if len(fields) > 2 else ""))
    found, pending = [], [pid]
    while pending:
        for child, command in children.get(pending.pop(), []):
            found.append((child, command))
            pending.append(child)
    return found


_STAND_IN_BROWSER = """#!/bin/sh
printf '%s\\n' "$1" >> "$(dirname "$0")/opened.txt"
"""


def install_stand_in_browser(home):
    """A desktop entry for web and mail links, made the default in the test's own XDG folders."""
    os.makedirs(home, exist_ok=True)
    script = os.path.join(home, "stand-in-browser")
    with open(script, "w") as f:
        f.write(_STAND_IN_BROWSER)
    os.chmod(script, stat.S_IRWXU)
    applications = os.path.join(home, "data", "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "stand-in-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=%s %%u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n" % script)
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    with open(os.path.join(home, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\n"
                "x-scheme-handler/https=stand-in-browser.desktop\nx-scheme-handler/mailto=stand-in-browser.desktop\n")
    return os.path.join(home, "opened.txt")


class Program:
    """One run of the program with private home, config, data, cache and runtime folders."""

    def __init__(self, executable, display, home, args=(), extra_env=None, log_name=None):
        self.home = home
        self.display = display
        env = dict(display.env)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_RUNTIME_DIR": display.runtime or os.path.join(home, "runtime"),
            "LC_ALL": "C.UTF-8",
            "NO_AT_BRIDGE": "1",  # no accessibility bus in tests: it only slows start-up
        })
        env.pop("LANG", None)
        env.update(extra_env or {})
        for folder in ("config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(home, folder), mode=0o700, exist_ok=True)
        # Launches that share a home write their output apart when they are named apart.
        suffix = "-" + log_name if log_name else ""
        self.stdout_path = os.path.join(home, "stdout%s.txt" % suffix)
        self.stderr_path = os.path.join(home, "stderr%s.txt" % suffix)
        command = ["wine", executable, *args] if display.windows else [executable, *args]
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(command, env=env, stdout=out, stderr=err, start_new_session=True)

    def stdout(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def terminate(self, timeout=20):
        """Asks the program to end as a session logout would (a Windows program: as the user closing its
        window); returns its exit code."""
        if self.process.poll() is None:
            if self.display.windows:
                self.display.close_window(self.display.find_window("main"))
            else:
                self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            raise AssertionError("the program did not exit after SIGTERM")

    def pid(self):
        return self.process.pid if self.process.poll() is None else None

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


class BrowserTest:
    """Context manager holding the display, the web server and a scratch folder for one test. With
    `--wayland` the display is weston nested in a private X server, and every program shares its runtime
    folder (so launches from different homes find each other's single instance)."""

    def __init__(self):
        parser = argparse.ArgumentParser()
        parser.add_argument("--program", required=True)
        parser.add_argument("--keys")
        parser.add_argument("--wayland", action="store_true")
        parser.add_argument("--windows", action="store_true", help="--program is the Windows program, run under Wine")
        parser.add_argument("--standin", help="with --windows: the stand-in WebView2 runtime's library")
        self.args = parser.parse_args()
        self.workdir = tempfile.mkdtemp(prefix="kovel-browser-")
        self.programs = []

    def __enter__(self):
        self.server = WebServer()
        if self.args.wayland:
            self.display = WaylandDisplay(self.workdir, os.path.join(self.workdir, "runtime"), nested=True)
        elif self.args.windows:
            self.display = WindowsDisplay(self.workdir, self.args.program, self.args.standin)
        else:
            self.display = Display(self.workdir)
        return self

    def launch(self, home_name="home", args=(), extra_env=None, log_name=None):
        program = Program(self.args.program, self.display, os.path.join(self.workdir, home_name), args, extra_env,
                          log_name)
        self.programs.append(program)
        return program

    def __exit__(self, kind, value, traceback):
        for program in self.programs:
            program.kill()
            if kind is not None:
                sys.stderr.write("--- program stderr ---\n" + program.stderr())
        self.display.close()
        self.server.close()
        if kind is None:
            shutil.rmtree(self.workdir, ignore_errors=True)
        else:
            sys.stderr.write("kept %s for inspection\n" % self.workdir)
        return False
