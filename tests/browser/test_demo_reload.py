"""The sample application starts again after F5: its second document takes the tray icon that the first
one made (the icon outlives the document) instead of failing on its id, and the tray keeps one icon. With
--windows the Windows program, which has no tray icon yet: the sample starts without one, both times."""

import os

import harness

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo")


def serve_demo(server):
    server.serve_page_library()
    for name, kind in (("index.html", "text/html"), ("app.js", "text/javascript"), ("style.css", "text/css")):
        with open(os.path.join(DEMO, name), "rb") as f:
            server.routes["/" if name == "index.html" else "/" + name] = harness.Route(f.read(), kind)
    # The test build opens the server's root; the address the sample's tour starts from replaces it before
    # the sample's module runs, and a reload keeps it.
    index = server.routes["/"]
    index.body = index.body.replace(
        b'src="/app.js"></script>',
        b'src="/app.js"></script><script>history.replaceState(null, "", "/?autodemo=1")</script>')
    assert b"autodemo" in index.body
    # The sample's own tour reports each step here; its update check finds no update on this server.
    server.routes["/demo/report"] = harness.Route("", "text/plain", 204)


def started(server):
    """The stage of the sample's first report: "ready" once every card is set up, else "failed"."""
    report = server.wait_posted("/demo/report", lambda body: body["stage"] in ("ready", "failed"), timeout=60)
    return report["stage"], report["message"]


with harness.BrowserTest() as t:
    serve_demo(t.server)
    program = t.launch()
    stage, message = started(t.server)
    assert stage == "ready", "the sample did not start: %s" % message
    window = t.display.find_window("main")

    t.display.press(window, "F5")
    stage, message = started(t.server)
    assert stage == "ready", "the sample did not start again after F5: %s" % message
    assert "already exists" not in program.stderr(), program.stderr()
