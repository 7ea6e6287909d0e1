"""Start-up: the window "main" opens maximised with its title and icon, shows the embedded splash page,
and the splash page replaces itself with the remote application without leaving a history entry. The
connection to the remote application is opened while the web view starts. With --wayland the same under
weston: a Wayland client's title and icon are not the compositor's to tell, so there the window's size says
that it is maximised. With --windows the Windows program under Wine, whose window Wine gives its X properties."""

import os
import re
import threading

import harness

REMOTE_PAGE = """<!DOCTYPE html>
<html><head><title>Remote</title></head><body>
<p>remote application</p>
<script>
fetch("/report", {method: "POST", body: JSON.stringify({
  kind: "loaded", href: location.href, historyLength: history.length, referrer: document.referrer,
  width: innerWidth})});
</script></body></html>"""

SPLASH_BLUE = (0x2F, 0x88, 0xFF)
SPLASH_TEXT_SLATE = (0x56, 0x68, 0x7F)
TITLE_BAR = 30  # rows of the window manager's title bar, whose colours resemble the splash text

# When the splash page sends the window on before WebKit drew its first frame, WebKit shows nothing until
# the next page commits (it freezes painting for the page transition). That happens now and then under
# heavy load. A start is tried again once, and only when the program's start-up trace proves it: the
# remote page's navigation was decided after the splash page committed, and no frame of the splash page
# was drawn before that decision (neither its first contentful paint nor its first animation frame).
# The retry is counted: the test says "retries: N" and writes N to the file KOVEL_TEST_RETRIES_FILE
# names, which the test browser.startup.retries reports (see CMakeLists.txt).
STARTS = 2
TRACE = re.compile(r"^Kovel Connect: startup: (\S+) (\S+) at ([0-9.]+)$", re.MULTILINE)
SPLASH_ORIGIN = "kovel://localhost"
REMOTE_ORIGIN = "http://localhost:5173"


def blank_transition(trace):
    """Why the start-up trace proves WebKit's blank page transition, or None when it does not: the splash
    page committed, the remote page's navigation was decided after that, and the splash page drew no
    frame before the decision."""
    steps = [(step, origin, float(at)) for step, origin, at in TRACE.findall(trace)]
    committed = [at for step, origin, at in steps if step == "load-committed" and origin == SPLASH_ORIGIN]
    if not committed:
        return None
    decided = [at for step, origin, at in steps
               if step == "navigation-decision" and origin == REMOTE_ORIGIN and at >= committed[0]]
    if not decided:
        return None
    drawn = [at for step, origin, at in steps
             if step in ("first-contentful-paint", "first-frame") and origin == SPLASH_ORIGIN]
    if drawn and min(drawn) <= decided[0]:
        return None
    return "the splash page committed at %.1f, the remote navigation was decided at %.1f, %s" % (
        committed[0], decided[0],
        "and the splash page was drawn only at %.1f" % min(drawn) if drawn else
        "and no frame of the splash page was drawn")


def record_retries(count, why):
    path = os.environ.get("KOVEL_TEST_RETRIES_FILE")
    if path:
        with open(path, "w") as f:
            f.write("%d\n%s\n" % (count, why))


retries_file = os.environ.get("KOVEL_TEST_RETRIES_FILE")
if retries_file and os.path.exists(retries_file):
    os.remove(retries_file)  # a run that fails leaves no record

with harness.BrowserTest() as t:
    retried_because = []
    for attempt in range(1, STARTS + 1):
        # The remote page is held back until the splash page has been seen on screen.
        remote_released = threading.Event()
        t.server.routes["/"] = harness.Route(REMOTE_PAGE, gate=remote_released)
        program = t.launch(home_name="home-%d" % attempt, extra_env={"KOVEL_DEBUG_STARTUP": "1"})

        if not t.display.wayland:
            window = t.display.find_window("main")
            harness.wait_until(
                lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in t.display.xprop("-id", window, "_NET_WM_STATE"), 15,
                "the main window is not maximised")
            state = t.display.xprop("-id", window, "_NET_WM_STATE")
            assert "_NET_WM_STATE_MAXIMIZED_VERT" in state, state
            title = t.display.xprop("-id", window, "_NET_WM_NAME")
            assert title.strip().endswith('"Kovel Connect"'), title
            icon = t.display.xprop("-id", window, "_NET_WM_ICON")
            assert "Icon (32 x 32)" in icon, icon[:200]

        # The splash page on screen while the remote page is still held back: its symbol's blue jar, or at
        # least its slate "Connecting" lines (under heavy load WebKit now and then leaves the bouncing
        # symbol's layer unpainted).
        def splash_visible():
            shot = t.display.screenshot("splash.png")
            return harness.count_pixels_near(shot, SPLASH_BLUE) > 2000 or harness.count_pixels_near(
                shot, SPLASH_TEXT_SLATE, tolerance=24, skip_top=TITLE_BAR) > 100

        try:
            harness.wait_until(splash_visible, 15, "the splash page never appeared")
            break
        except AssertionError:
            # WebKit's blank page transition is the only known reason, and only a WebKitGTK start shows it.
            if t.display.windows:
                raise
            trace = program.stderr()
            why = blank_transition(trace)
            assert why, "start %d: the splash page was not seen, and the start-up trace does not show WebKit's " \
                "blank page transition:\n%s" % (attempt, trace)
            assert attempt < STARTS, "start %d: the splash page was not seen again (%s)" % (attempt, why)
            retried_because.append("start %d: %s" % (attempt, why))
            print("warning: retry: start %d showed WebKit's blank page transition (%s); starting again" % (
                attempt, why))
            program.kill()
            remote_released.set()
            if not t.display.wayland:
                harness.wait_until(lambda: window not in t.display.client_windows(), 10,
                                   "the window outlived its program")
            while not t.server.requests.empty():
                t.server.requests.get()
            t.server.forget_reports()
    remote_released.set()

    report = t.server.wait_report(lambda r: r.get("kind") == "loaded", timeout=30)
    assert report["href"] == "http://localhost:5173/", report
    assert report["historyLength"] == 1, "the splash page left a history entry: %r" % report
    if t.display.wayland:  # maximised: the output's width (the panel and the title bar take some height)
        assert report["width"] == 1280, report

    def splash_gone():
        shot = t.display.screenshot("remote.png")
        return harness.count_pixels_near(shot, SPLASH_BLUE) < 200 and harness.count_pixels_near(
            shot, SPLASH_TEXT_SLATE, tolerance=24, skip_top=TITLE_BAR) < 100

    harness.wait_until(splash_gone, 10, "the splash page is still on screen")

    code = program.terminate()
    assert code == 0, "exit code %r, stderr: %s" % (code, program.stderr())
    if t.display.windows:
        print("browser startup: passed; skipped on Windows: the early connection to the remote application "
              "(the start-up trace is the WebKitGTK window's)")

    else:
        # The window connected to the remote application while its web process started, before the splash page
        # was even in, and asked for nothing there until the splash page sent it on.
        trace = program.stderr()
        committed = re.search(r"startup: load-committed kovel://\S* at ([0-9.]+)$", trace, re.MULTILINE)
        assert committed, "no traced commit of the splash page: %s" % trace
        splash_committed_ms = float(committed.group(1))
        remote_requests = []
        while not t.server.requests.empty():
            request = t.server.requests.get()
            if request["path"] == "/":
                remote_requests.append(request)
        assert remote_requests, "no request for the remote page"
        early = [r for r in remote_requests if r["at"] * 1000 < splash_committed_ms]
        assert not early, "the remote page was asked for before the splash page was in: %r" % early
        opened_ms = remote_requests[-1]["connection_opened_at"] * 1000
        assert opened_ms < splash_committed_ms, "the remote connection was opened %.1f ms after the splash page was in" % (
            opened_ms - splash_committed_ms)
        record_retries(len(retried_because), "; ".join(retried_because))
        print("browser startup: passed (the remote connection was opened %.1f ms before the splash page was in); "
              "retries: %d" % (splash_committed_ms - opened_ms, len(retried_because)))
