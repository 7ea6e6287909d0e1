"""One instance per user: a later launch hands over and exits 0 without a window, and the running window is
presented with the later launch's activation token (XDG_ACTIVATION_TOKEN under Wayland, DESKTOP_STARTUP_ID
under X11, which GTK takes out of the environment before the program's services start; one that is not a
token is dropped); one that the running instance does not answer gives up after a while; an instance that was
killed does not block the next start; every start switches start at login back on and says so once. With
--wayland the same under weston, where the compositor lists no windows to look at; with --windows the Windows
program, its launches sharing the test's Wine prefix: they carry no token; start at login is the Run value and
its switch in the prefix's registry."""

import os
import signal

import harness

PAGE = "<!DOCTYPE html><html><body>remote<script>fetch('/report', {method: 'POST', body: '\"loaded\"'})</script></body></html>"


def status_lines(program):
    return harness.wait_until(lambda: program.stdout() if program.stdout().endswith("\n") else None, 15,
                              "no status line on standard output")


class StartAtLogin:
    """The program's start-at-login entry: a desktop entry in the XDG autostart folder, or on Windows the value
    in the user's Run key with its switch under StartupApproved (on: 2 and no time of change)."""

    RUN = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
    APPROVAL = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"
    NAME = "Kovel Connect"

    def __init__(self, t, home):
        self.display = t.display
        self.program = os.path.realpath(t.args.program)
        self.entry = os.path.join(home, "config", "autostart", "com.kovelconnect.desktop-app.desktop")
        # A fresh Wine prefix has no StartupApproved key: no switch, and the Run value alone is the entry.
        self.switched = False

    def check_on(self):
        if self.display.windows:
            command = self.display.registry_value(self.RUN, self.NAME)
            assert command == harness.windows_path(self.program) + " ", command
            approval = self.display.registry_value(self.APPROVAL, self.NAME)
            assert approval == ("02" + "00" * 11 if self.switched else None), approval
        else:
            with open(self.entry) as f:
                text = f.read()
            assert "Exec=%s " % self.program in text and "Hidden=true" not in text, text

    def switch_off(self):
        """As the user does in the system's start-up settings."""
        if self.display.windows:
            self.display.set_registry_values(self.APPROVAL, {self.NAME: bytes([3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8])})
            self.switched = True
        else:
            with open(self.entry, "a") as f:
                f.write("Hidden=true\n")


with harness.BrowserTest() as t:
    t.server.routes["/"] = harness.Route(PAGE)
    first = t.launch("home", extra_env={"KOVEL_DEBUG_ACTIVATION": "1"})
    wayland, on_windows = t.display.wayland, t.display.windows

    def windows():
        return None if wayland else t.display.client_windows()
    window = None if wayland else t.display.find_window("main")
    runtime = t.display.runtime or os.path.join(first.home, "runtime")
    t.server.wait_report(lambda r: r == "loaded")
    assert status_lines(first) == "registered for autostart? true\n", repr(first.stdout())
    start_at_login = StartAtLogin(t, first.home)
    start_at_login.check_on()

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
    if on_windows:
        print("skipped on Windows: its launches carry no activation token, and under Wine a window brought forward "
              "takes no keyboard from another program's window")
    else:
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

    # The user switched start at login off; then the instance crashes and leaves its socket behind (on Windows
    # its mutex and hand-off window end with its process).
    start_at_login.switch_off()
    os.kill(first.pid(), signal.SIGKILL)
    first.process.wait(10)
    if on_windows:
        print("skipped on Windows: a killed instance leaves no socket behind")
    else:
        assert os.path.exists(os.path.join(runtime, "com.kovelconnect.desktop-app-sim"))
    if not wayland:
        harness.wait_until(lambda: window not in t.display.client_windows(), 10, "the killed window stayed")

    third = t.launch("home")
    if not wayland:
        t.display.find_window("main")
    t.server.wait_report(lambda r: r == "loaded")
    assert status_lines(third) == "registered for autostart? true\n", repr(third.stdout())
    start_at_login.check_on()
    assert third.terminate() == 0
    if not on_windows:
        assert not os.path.exists(os.path.join(runtime, "com.kovelconnect.desktop-app-sim"))
    print("single instance and start at login: passed")
