"""New windows asked for by the page open in the user's default browser and the app stays where it is;
downloads land in the user's download folder, never over an existing file, and the user is told."""

import os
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
def read(path):
    with open(path, "rb") as f:
        return f.read()


with harness.BrowserTest() as t:
    home = os.path.join(t.workdir, "home")
    opened = harness.install_stand_in_browser(home)
    downloads = os.path.join(home, "dl")
    os.makedirs(downloads)
    with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/dl"\n')
    with open(os.path.join(downloads, "report.txt"), "wb") as f:
        f.write(b"precious")
    log = os.path.join(t.workdir, "notifications.log")
    notifications = harness.start_notification_server(t.display, log)
    try:
        again = threading.Event()
        t.server.routes["/"] = harness.Route(PAGE)
        t.server.routes["/again"] = harness.Route("", "text/plain", gate=again)
        t.server.routes["/files/report.txt"] = harness.Route(REPORT, "text/plain", headers={
            "Content-Disposition": 'attachment; filename="../report.txt"'})
        program = t.launch()
        loaded = t.server.wait_report(lambda r: r["kind"] == "loaded", timeout=40)

        # Two downloads of one name: both kept beside the file that was there, which is untouched.
        def downloaded(names):
            return lambda: sorted(os.listdir(downloads)) == sorted(names + ["report.txt"]) and all(
                read(os.path.join(downloads, name)) == REPORT for name in names)
        harness.wait_until(downloaded(["report (1).txt"]), 30, "the first download did not land")
        harness.notify_calls(log, 1)
        again.set()
        harness.wait_until(downloaded(["report (1).txt", "report (2).txt"]), 30, "the second download did not land")
        assert read(os.path.join(downloads, "report.txt")) == b"precious"
        calls = harness.notify_calls(log, 2)
        assert all("Download finished" in call and "report (" in call for call in calls), calls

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
        notifications.terminate()
    print("browser outside links: passed")
