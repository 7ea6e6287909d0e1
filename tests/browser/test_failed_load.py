"""When the remote application cannot be reached, the program shows its own failure page and does not
try again by itself; F5 and the page's focused "Try again" button load the application once it can be
reached. A page process that ends is followed by a reload, three times a minute, then by the failure page.
With --windows the Windows program, whose pages' processes are the renderers of the stand-in runtime's browser."""

import os
import signal
import socket
import ssl
import subprocess
import threading
import time

import harness

PAGE = """<!DOCTYPE html><html><body><p>remote application</p><script>
fetch("/report", {method: "POST", body: JSON.stringify({kind: "loaded", href: location.href})});
// Where the test sends the window next, once it has an address for it.
fetch("/next").then((answer) => answer.ok ? answer.text() : "").then((address) => {
  if (address) location.href = address;
});
</script></body></html>"""
FAILURE_NOTICE = "Kovel Connect: cannot show http://localhost:5173"
# How long the absence of an automatic retry is watched with the service back: well past any retry timer a
# program would set for a failed page (browsers' own start within seconds).
QUIET = 20
# How long a reload asked for by one key press may take to reach the server.
KEY_BOUND = 10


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


def page_processes(t, program):
    """The processes that run the program's pages: WebKit's web processes, or the renderers of the stand-in
    runtime's browser, whose profile is in the test's Wine prefix (Wine starts it apart from the program)."""
    if not t.display.windows:
        return [child for child, command in harness.descendants(program.pid()) if "WebKitWebProcess" in command]
    listing = subprocess.run(["ps", "-e", "-o", "pid=,args="], capture_output=True, text=True).stdout
    return [int(line.split(None, 1)[0]) for line in listing.splitlines()
            if "--type=renderer" in line and "--user-data-dir=" + t.workdir in line and "--top-chrome-webui" not in line]


def untrusted_https_server(workdir):
    """An https server on a free loopback port whose certificate nobody trusts; returns its address and
    a list of the requests that got through the handshake (there should be none)."""
    key, certificate = os.path.join(workdir, "key.pem"), os.path.join(workdir, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                    "-days", "1", "-keyout", key, "-out", certificate], check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    listener = socket.create_server(("127.0.0.1", 0))
    served = []

    def serve():
        while True:
            connection, _ = listener.accept()
            try:
                with context.wrap_socket(connection, server_side=True) as tls:
                    served.append(tls.recv(1024))
                    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
            except (ssl.SSLError, OSError):
                pass
    threading.Thread(target=serve, daemon=True).start()
    return "https://localhost:%d/insecure" % listener.getsockname()[1], served


def settled_count(program, text, quiet=2.0, timeout=30):
    """How many times `text` is in the program's output once that number has not changed for `quiet`
    seconds."""
    count, since = program.stderr().count(text), time.monotonic()
    deadline = since + timeout
    while time.monotonic() - since < quiet:
        assert time.monotonic() < deadline, "the program's output about %r did not settle" % text
        time.sleep(0.1)
        now = program.stderr().count(text)
        if now != count:
            count, since = now, time.monotonic()
    return count


def press_until_loaded(t, window, key):
    """Presses `key` until the application reports that it loaded: the failure page takes keys only once
    WebKit has shown it, a moment after the program asked for it."""
    def loaded():
        t.display.press(window, key)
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

    # No automatic retry: the server comes back, and nothing asks for the page until the user does, for
    # QUIET seconds; the failure page stays the one that was shown.
    start_server(t)
    time.sleep(QUIET)
    assert page_requests(t.server) == [], "the program tried again by itself"
    assert program.stderr().count(FAILURE_NOTICE) == 1, "the program tried again by itself: %s" % program.stderr()
    # One press of F5 (the failure page has long been shown, so it takes keys) loads the application.
    pressed_at = time.time()
    t.display.press(window, "F5")
    report = t.server.wait_report(lambda r: r["kind"] == "loaded", timeout=KEY_BOUND)
    assert report["href"] == "http://localhost:5173/", report
    asked = page_requests(t.server)
    assert len(asked) == 1 and asked[0] >= pressed_at, "not one request after F5 (F5 at %r): %r" % (pressed_at, asked)

    # Down again: a reload shows the failure page; back up, Enter on its focused button loads the app.
    t.server.close()
    t.display.press(window, "ctrl+r")
    harness.wait_until(failure_pages_shown(program, 2), 30, "Ctrl+R while the service is down showed no failure page")
    start_server(t)
    press_until_loaded(t, window, "Return")

    # A killed page process: the application loads again, three times; the fourth time the failure page.
    for attempt in range(1, 4):
        processes = harness.wait_until(lambda: page_processes(t, program), 10, "no page process")
        for pid in processes:
            os.kill(pid, signal.SIGKILL)
        report = t.server.wait_report(lambda r: r["kind"] == "loaded", timeout=30)
        assert report["href"] == "http://localhost:5173/", report
    assert program.stderr().count("the page's process crashed; loading http://localhost:5173 again") == 3, \
        program.stderr()
    for pid in harness.wait_until(lambda: page_processes(t, program), 10, "no page process"):
        os.kill(pid, signal.SIGKILL)
    harness.wait_until(failure_pages_shown(program, 3), 30, "no failure page after the fourth crash in a minute")
    # A certificate that fails the check: the failure page in its own words, no way past it, and a new try
    # fails the same way.
    insecure_address, served = untrusted_https_server(t.workdir)
    t.server.routes["/next"] = harness.Route(insecure_address, "text/plain")
    press_until_loaded(t, window, "Return")
    insecure_notice = "cannot show %s: The server's certificate was not accepted." % insecure_address.rsplit("/", 1)[0]
    harness.wait_until(lambda: insecure_notice in program.stderr(), 30, "no failure page for a bad certificate")
    before = settled_count(program, insecure_notice)
    t.display.press(window, "F5")
    harness.wait_until(lambda: program.stderr().count(insecure_notice) > before, 30, "F5 did not try the address again")
    assert settled_count(program, insecure_notice) == before + 1, "F5 tried the address %d times" % (
        program.stderr().count(insecure_notice) - before)
    assert served == [], "a request went past a certificate that failed the check: %r" % served

    assert program.pid(), "the program ended"
    assert program.terminate() == 0
    print("browser failed load: passed")
