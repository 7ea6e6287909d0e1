"""New windows asked for by the page open in the user's default browser and the app stays where it is;
downloads land in the user's download folder, never over an existing file, and the user is told. With --windows
the Windows program: its Downloads known folder set in the prefix's registry, its toasts as it tells them
(KOVEL_DEBUG_NOTIFICATIONS), and the addresses it hands to the system reach the same stand-in browser through
Wine's own default (winebrowser, which asks xdg-open and xdg-email)."""

import os
import re
import threading

import harness

PAGE = """<!DOCTYPE html><html><body style="margin:0">
<button id="open" style="position:fixed;left:0;top:0;width:33vw;height:100vh"
  onclick="window.open('http://127.0.0.1:5173/help?topic=a%20b'); report('opened')">window.open</button>
<a target="_blank" href="https://docs.kovel.test/shared/42"
  style="position:fixed;left:33vw;top:0;width:34vw;height:100vh;background:#ddd"
  onclick="setTimeout(() => report('followed'), 0)">a link to another site</a>
<a href="mailto:support@kovel.test?subject=Hello" style="position:fixed;left:67vw;top:0;width:33vw;height:100vh"
  onclick="setTimeout(() => report('mailed'), 0)">a mail link</a>
<script>
// This document, told apart from any later one (the same page loaded again included).
const documentId = String(Math.random()).slice(2) + "-" + Date.now();
function report(kind) {
  return fetch("/report", {method: "POST", body: JSON.stringify({kind, href: location.href, documentId})});
}
// Answers the test's ping, which the test gives when /ping answers 200, for as long as this document is shown.
function ping() {
  fetch("/ping").then((answer) => answer.ok ? report("pong") : setTimeout(ping, 200), () => setTimeout(ping, 200));
}
ping();
function download() {
  const link = document.createElement("a");
  link.href = "/files/report.txt";
  link.setAttribute("download", "");
  document.body.append(link);
  link.click();
  link.remove();
}
// A second download of the same file once the test has seen the first land.
report("loaded").then(() => { download(); return fetch("/again"); }).then(download);
</script></body></html>"""
REPORT = b"quarterly figures\\n" * 5000
# The Downloads known folder, as the user's shell folders name it.
DOWNLOADS_FOLDER_ID = "{374DE290-123F-4565-9164-39C4925E467B}"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def use_download_folder(t, home, downloads):
    """Makes `downloads` the user's download folder: in the XDG user folders, or in the prefix's shell folders."""
    if t.display.windows:
        for kind in ("User Shell Folders", "Shell Folders"):
            t.display.set_registry_values(
                "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\" + kind,
                {DOWNLOADS_FOLDER_ID: harness.windows_path(downloads)})
    else:
        with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/dl"\n')


class Notifications:
    """What the user is told: the calls that reach a notification server, or the toasts the Windows program
    tells of, as (title, body) pairs."""

    TOAST = re.compile(r'^toast for \S+: <toast .*?<text id="1">(.*?)</text><text id="2"></text><text id="3">(.*?)'
                       r'</text>.*</toast>: ', re.M)
    CALL = re.compile(r' Notify "Kovel Connect" 0 "" "(.*?)" "(.*?)" ')

    def __init__(self, t):
        self.windows = t.display.windows
        self.log = os.path.join(t.workdir, "notifications.log")
        self.server = None if self.windows else harness.start_notification_server(t.display, self.log)
        self.program = None

    def told(self, count):
        def found():
            if self.windows:
                told = self.TOAST.findall(self.program.stderr())
            else:
                with open(self.log, encoding="utf-8") as f:
                    told = self.CALL.findall(f.read())
            return told if len(told) >= count else None
        return harness.wait_until(found, 10, "the user was told of fewer than %d downloads" % count)

    def close(self):
        if self.server:
            self.server.terminate()


with harness.BrowserTest() as t:
    windows = t.display.windows
    home = os.path.join(t.workdir, "home")
    opened = harness.install_stand_in_browser(home)
    downloads = os.path.join(home, "dl")
    os.makedirs(downloads)
    use_download_folder(t, home, downloads)
    # The page names its file "../report.txt": WebKit keeps the last part, Chromium (WebView2's engine) turns
    # the separator into "_". Either way a file of that name is already there and must stay as it is.
    stem = "_report" if windows else "report"
    with open(os.path.join(downloads, stem + ".txt"), "wb") as f:
        f.write(b"precious")
    notifications = Notifications(t)
    try:
        again = threading.Event()
        t.server.routes["/"] = harness.Route(PAGE)
        t.server.routes["/again"] = harness.Route("", "text/plain", gate=again)
        t.server.routes["/files/report.txt"] = harness.Route(REPORT, "text/plain", headers={
            "Content-Disposition": 'attachment; filename="../report.txt"'})
        program = notifications.program = t.launch(extra_env={"KOVEL_DEBUG_NOTIFICATIONS": "1"} if windows else None)
        loaded = t.server.wait_report(lambda r: r["kind"] == "loaded", timeout=40)

        # Two downloads of one name: both kept beside the file that was there, which is untouched.
        def downloaded(names):
            return lambda: sorted(os.listdir(downloads)) == sorted(names + [stem + ".txt"]) and all(
                read(os.path.join(downloads, name)) == REPORT for name in names)
        harness.wait_until(downloaded([stem + " (1).txt"]), 30, "the first download did not land")
        notifications.told(1)
        again.set()
        harness.wait_until(downloaded([stem + " (1).txt", stem + " (2).txt"]), 30, "the second download did not land")
        assert read(os.path.join(downloads, stem + ".txt")) == b"precious"
        shown_folder = harness.windows_path(downloads) if windows else downloads
        assert sorted(notifications.told(2)) == [
            ("Download finished", "%s (%d).txt is in %s" % (stem, n, shown_folder)) for n in (1, 2)], notifications.told(2)

        window = t.display.find_window("main")
        harness.wait_until(
            lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in t.display.xprop("-id", window, "_NET_WM_STATE"), 15,
            "the main window is not maximised")
        for x, kind in (("210", "opened"), ("640", "followed"), ("1070", "mailed")):
            t.display.xdotool("mousemove", x, "400", "click", "1")
            assert t.server.wait_report(lambda r: r["kind"] == kind)["href"] == "http://localhost:5173/"

        def all_opened():
            return os.path.exists(opened) and len(read(opened).splitlines()) >= 3
        harness.wait_until(all_opened, 20, "the default browser was not asked to open the pages")
        assert sorted(read(opened).decode().splitlines()) == [
            "http://127.0.0.1:5173/help?topic=a%20b", "https://docs.kovel.test/shared/42",
            "mailto:support@kovel.test?subject=Hello"], read(opened)
        # The app stayed on its page: it was asked for once, and the document that loaded first still answers
        # a ping, at its address.
        assert [r["path"] for r in list(t.server.requests.queue) if r["path"] == "/"] == ["/"]
        t.server.routes["/ping"] = harness.Route("pong", "text/plain")
        try:
            pong = t.server.wait_report(lambda r: r["kind"] == "pong", timeout=10)
        except AssertionError:
            raise AssertionError("the page that loaded first no longer answers: the view left it") from None
        assert pong["documentId"] == loaded["documentId"], "another document answers: %r, %r" % (pong, loaded)
        assert pong["href"] == "http://localhost:5173/", pong
        assert program.pid(), "the program ended"
        assert program.terminate() == 0
    finally:
        notifications.close()
    print("browser outside links: passed")
