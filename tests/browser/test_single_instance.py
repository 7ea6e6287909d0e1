"""One instance per user: a later launch hands over and exits 0 without a window; one that the running
instance does not answer gives up after a while; an instance that was killed does not block the next start;
every start switches start at login back on and says so once."""

import os
import signal
import time

import harness

PAGE = "<!DOCTYPE html><html><body>remote<script>fetch('/report', {method: 'POST', body: '\"loaded\"'})</script></body></html>"


def status_lines(program):
    return harness.wait_until(lambda: program.stdout() if program.stdout().endswith("\n") else None, 15,
                              "no status line on standard output")


with harness.BrowserTest() as t:
    t.server.routes["/"] = harness.Route(PAGE)
    first = t.launch("home")
    window = t.display.find_window("main")
    t.server.wait_report(lambda r: r == "loaded")
    assert status_lines(first) == "registered for autostart? true\n", repr(first.stdout())
    entry = os.path.join(first.home, "config", "autostart", "com.kovelconnect.desktop-app.desktop")
    with open(entry) as f:
        assert "Exec=%s " % os.path.realpath(t.args.program) in f.read()

    # A later launch hands over and ends at once, with no window of its own.
    second = t.launch("home", args=["--from-second", "x|y"])
    assert second.process.wait(15) == 0, second.stderr()
    assert second.stdout() == "", "the later launch printed %r" % second.stdout()
    assert t.display.client_windows() == [window], t.display.client_windows()
    assert first.process.poll() is None

    # A running instance that cannot answer (stopped here) holds a later launch only for a while: the launch
    # gives up with a failure code and says why, and the running instance carries on once it can.
    os.kill(first.process.pid, signal.SIGSTOP)
    try:
        stuck = t.launch("home", args=["--while-stopped"])
        code = stuck.process.wait(20)
    finally:
        os.kill(first.process.pid, signal.SIGCONT)
    assert code == 1, (code, stuck.stderr())
    assert "is already running but could not be handed this launch" in stuck.stderr(), stuck.stderr()
    assert "did not acknowledge" in stuck.stderr(), stuck.stderr()
    assert stuck.stdout() == "", stuck.stdout()
    assert t.display.client_windows() == [window], t.display.client_windows()
    assert first.process.poll() is None

    # The user switched start at login off; then the instance crashes and leaves its socket behind.
    with open(entry, "a") as f:
        f.write("Hidden=true\n")
    os.kill(first.pid(), signal.SIGKILL)
    first.process.wait(10)
    assert os.path.exists(os.path.join(first.home, "runtime", "com.kovelconnect.desktop-app-sim"))
    harness.wait_until(lambda: window not in t.display.client_windows(), 10, "the killed window stayed")

    third = t.launch("home")
    t.display.find_window("main")
    t.server.wait_report(lambda r: r == "loaded")
    assert status_lines(third) == "registered for autostart? true\n", repr(third.stdout())
    with open(entry) as f:
        assert "Hidden=true" not in f.read()
    assert third.terminate() == 0
    assert not os.path.exists(os.path.join(third.home, "runtime", "com.kovelconnect.desktop-app-sim"))
    print("single instance and start at login: passed")
