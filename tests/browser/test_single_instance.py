"""One instance per user: a later launch hands over and exits 0 without a window, and the running window is
presented with the later launch's activation token (XDG_ACTIVATION_TOKEN under Wayland, DESKTOP_STARTUP_ID
under X11, which GTK takes out of the environment before the program's services start; one that is not a
token is dropped); one that the running instance does not answer gives up after a while; an instance that was
killed does not block the next start; every start switches start at login back on and says so once. With
--wayland the same under weston, where the compositor lists no windows to look at."""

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
    first = t.launch("home", extra_env={"KOVEL_DEBUG_ACTIVATION": "1"})
    wayland = t.display.wayland

    def windows():
        return None if wayland else t.display.client_windows()
    window = None if wayland else t.display.find_window("main")
    runtime = t.display.runtime or os.path.join(first.home, "runtime")
    t.server.wait_report(lambda r: r == "loaded")
    assert status_lines(first) == "registered for autostart? true\n", repr(first.stdout())
    entry = os.path.join(first.home, "config", "autostart", "com.kovelconnect.desktop-app.desktop")
    with open(entry) as f:
        assert "Exec=%s " % os.path.realpath(t.args.program) in f.read()

    # A later launch hands over and ends at once, with no window of its own; the running window is presented
    # with the launch's token, the one its display's kind of session gives. A token that is not one (a
    # control character, too long) is dropped: the window is then presented as without a token, or left
    # as it is while it is the active one.
    variable = "XDG_ACTIVATION_TOKEN" if wayland else "DESKTOP_STARTUP_ID"
    kind = "Wayland" if wayland else "X11"
    bad_token = "bad\x01token" + "x" * 300
    for number, token in enumerate(("launch-1_TIME1234", bad_token, "launch-3_TIME5678")):
        second = t.launch("home", args=["--from-second", "x|y"], extra_env={variable: token},
                          log_name="later-%d" % number)
        assert second.process.wait(15) == 0, second.stderr()
        assert second.stdout() == "", "the later launch printed %r" % second.stdout()
        assert windows() == ([window] if window else None), windows()
        assert first.process.poll() is None
    # Hand-offs are taken in turn: once the last one is presented, every one before it was seen.
    harness.wait_until(lambda: "presented with the token launch-3_TIME5678 (%s)" % kind in first.stderr(), 10,
                       "the running window was not presented with the last launch's token: " + first.stderr())
    presented = [line for line in first.stderr().splitlines() if "activation: main presented with" in line]
    assert presented == ["Kovel Connect: activation: main presented with the token %s (%s)" % (token, kind)
                         for token in ("launch-1_TIME1234", "launch-3_TIME5678")], first.stderr()
    assert "\x01" not in first.stderr() and "x" * 300 not in first.stderr(), first.stderr()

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
    assert windows() == ([window] if window else None), windows()
    assert first.process.poll() is None

    # The user switched start at login off; then the instance crashes and leaves its socket behind.
    with open(entry, "a") as f:
        f.write("Hidden=true\n")
    os.kill(first.pid(), signal.SIGKILL)
    first.process.wait(10)
    assert os.path.exists(os.path.join(runtime, "com.kovelconnect.desktop-app-sim"))
    if not wayland:
        harness.wait_until(lambda: window not in t.display.client_windows(), 10, "the killed window stayed")

    third = t.launch("home")
    if not wayland:
        t.display.find_window("main")
    t.server.wait_report(lambda r: r == "loaded")
    assert status_lines(third) == "registered for autostart? true\n", repr(third.stdout())
    with open(entry) as f:
        assert "Hidden=true" not in f.read()
    assert third.terminate() == 0
    assert not os.path.exists(os.path.join(runtime, "com.kovelconnect.desktop-app-sim"))
    print("single instance and start at login: passed")
