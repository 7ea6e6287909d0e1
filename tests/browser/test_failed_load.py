"""When the remote application cannot be reached, the program shows its own failure page and does not
try again by itself; F5 and the page's focused "Try again" button load the application once it can be
reached. A page process that ends is followed by a reload, three times a minute, then by the failure page."""

import os
import signal
import time

import harness

PAGE = """<!DOCTYPE html><html><body><p>remote application</p><script>
fetch("/report", {method: "POST", body: JSON.stringify({kind: "loaded", href: location.href})});
</script></body></html>"""
FAILURE_NOTICE = "Kovel Connect: cannot show http://localhost:5173"


def page_requests(server):
    """The times at which the remote application's page was asked for since the last call."""
    times = []
    while not server.requests.empty():
        request = server.requests.get()
        if request["method"] == "GET" and request["path"] == "/":
            times.append(request["at"])
    return times


def start_server(t):
    t.server = harness.WebServer()
    t.server.routes["/"] = harness.Route(PAGE)


def failure_pages_shown(program, count):
    return lambda: program.stderr().count(FAILURE_NOTICE) >= count


def web_processes(pid):
    return [child for child, command in harness.descendants(pid) if "WebKitWebProcess" in command]


def press(t, window, key):
    t.display.xdotool("windowactivate", "--sync", window)
    t.display.xdotool("key", key)


def press_until_loaded(t, window, key):
    """Presses `key` until the application reports that it loaded: the failure page takes keys only once
    WebKit has shown it, a moment after the program asked for it."""
    def loaded():
        press(t, window, key)
        try:
            return t.server.wait_report(lambda r: r["kind"] == "loaded", timeout=2)
        except AssertionError:
            return None
    return harness.wait_until(loaded, 30, "%s on the failure page did not load the application" % key)


with harness.BrowserTest() as t:
    t.server.close()  # the service cannot be reached at start
    program = t.launch()
    window = t.display.find_window("main")
    harness.wait_until(failure_pages_shown(program, 1), 40, "no failure page while the service is down")

    # No automatic retry: the server comes back, and nothing asks for the page until the user does.
    start_server(t)
    quiet_from = time.time()
    time.sleep(2)  # an absence can only be watched for a while
    assert page_requests(t.server) == [], "the program tried again by itself"
    pressed_at = time.time()
    report = press_until_loaded(t, window, "F5")
    assert report["href"] == "http://localhost:5173/", report
    asked = page_requests(t.server)
    assert asked and min(asked) >= pressed_at, "the page was asked for before F5 (%r, quiet from %r)" % (asked, quiet_from)

    # Down again: a reload shows the failure page; back up, Enter on its focused button loads the app.
    t.server.close()
    press(t, window, "ctrl+r")
    harness.wait_until(failure_pages_shown(program, 2), 30, "Ctrl+R while the service is down showed no failure page")
    start_server(t)
    press_until_loaded(t, window, "Return")

    # A killed page process: the application loads again, three times; the fourth time the failure page.
    for attempt in range(1, 4):
        processes = harness.wait_until(lambda: web_processes(program.pid()), 10, "no page process")
        for pid in processes:
            os.kill(pid, signal.SIGKILL)
        report = t.server.wait_report(lambda r: r["kind"] == "loaded", timeout=30)
        assert report["href"] == "http://localhost:5173/", report
    assert program.stderr().count("the page's process crashed; loading http://localhost:5173 again") == 3, \
        program.stderr()
    for pid in harness.wait_until(lambda: web_processes(program.pid()), 10, "no page process"):
        os.kill(pid, signal.SIGKILL)
    harness.wait_until(failure_pages_shown(program, 3), 30, "no failure page after the fourth crash in a minute")
    press_until_loaded(t, window, "Return")

    assert program.pid(), "the program ended"
    assert program.terminate() == 0
    print("browser failed load: passed")
