"""Sign-in popups stay in the program: the service's page opens one after an await (no user gesture), the
popup (another origin, no bridge) shows its page's title, posts a token to its opener and closes itself.
A window without features from the service's page goes to the default browser, gesture or not. A page of
an origin without grants opens nothing without the user's click, and a popup with it; the program ends
when its main window closes, popup or not."""

import os
import threading

import harness

SERVICE = """<!DOCTYPE html><html><body><script>
const report = (body) => fetch('/report', {method: 'POST', body: JSON.stringify(body)});
window.addEventListener('message', (e) => report({kind: 'message', origin: e.origin, data: e.data}));
(async () => {
  await fetch('/ready');
  const popup = window.open('http://127.0.0.1:5173/sign-in', 'sign-in', 'popup,width=420,height=480');
  await report({kind: 'opened', popup: popup !== null});
  await fetch('/ready');
  window.open('http://127.0.0.1:5173/help');
  await fetch('/go-foreign');
  location.href = 'http://127.0.0.1:5173/foreign';
})();
</script></body></html>"""

SIGN_IN = """<!DOCTYPE html><html><head><title>Sign in to Example</title></head><body><script>
fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'popup', bridge: typeof window.__KOVEL_INTERNALS__,
  ipc: typeof window.ipc, opener: window.opener !== null})})
  .then(() => fetch('/hand-back'))
  .then(() => { window.opener.postMessage('token-123', 'http://localhost:5173'); window.close(); });
</script></body></html>"""

# Another origin, without grants: its attempts without a gesture open nothing; a click opens a popup.
FOREIGN = """<!DOCTYPE html><html><body style="margin:0">
<button style="position:fixed;inset:0;width:100vw;height:100vh"
  onclick="window.open('http://127.0.0.1:5173/second', 'second', 'width=300,height=300')">open</button>
<script>
(async () => {
  await fetch('/ready');
  window.open('http://127.0.0.1:5173/help-foreign');
  window.open('http://127.0.0.1:5173/second', 'second', 'popup');
  fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'foreign-tried'})});
})();
</script></body></html>"""


def popup_windows(display):
    return [w for w in display.client_windows() if '"popup"' in display.xprop("-id", w, "WM_WINDOW_ROLE")]


with harness.BrowserTest() as t:
    home = os.path.join(t.workdir, "home")
    opened = harness.install_stand_in_browser(home)
    hand_back, go_foreign = threading.Event(), threading.Event()
    t.server.routes.update({
        "/": harness.Route(SERVICE),
        "/ready": harness.Route("", "text/plain"),
        "/sign-in": harness.Route(SIGN_IN),
        "/hand-back": harness.Route("", "text/plain", gate=hand_back),
        "/go-foreign": harness.Route("", "text/plain", gate=go_foreign),
        "/foreign": harness.Route(FOREIGN),
        "/second": harness.Route("<title>Second</title>"),
    })
    program = t.launch()

    assert t.server.wait_report(lambda r: r["kind"] == "opened", timeout=40) == {"kind": "opened", "popup": True}
    popup_report = t.server.wait_report(lambda r: r["kind"] == "popup")
    assert popup_report == {"kind": "popup", "bridge": "undefined", "ipc": "undefined", "opener": True}, popup_report
    popup = t.display.find_window("popup")
    harness.wait_until(lambda: "Sign in to Example" in t.display.xprop("-id", popup, "_NET_WM_NAME"), 10,
                       "the popup's title is not its page's")
    main = t.display.find_window("main")
    assert main.lower() in t.display.xprop("-id", popup, "WM_TRANSIENT_FOR").lower()

    hand_back.set()
    message = t.server.wait_report(lambda r: r["kind"] == "message")
    assert message == {"kind": "message", "origin": "http://127.0.0.1:5173", "data": "token-123"}, message
    harness.wait_until(lambda: not popup_windows(t.display), 15, "the popup did not close with window.close()")

    def opened_in_browser():
        if not os.path.exists(opened):
            return []
        with open(opened) as f:
            return f.read().splitlines()
    harness.wait_until(lambda: opened_in_browser() == ["http://127.0.0.1:5173/help"], 20,
                       "the window without features did not reach the default browser")

    go_foreign.set()
    t.server.wait_report(lambda r: r["kind"] == "foreign-tried")
    harness.wait_until(lambda: program.stderr().count("without the user's click; none opens") == 2, 10,
                       "the foreign page's attempts were not refused")
    assert not popup_windows(t.display)
    assert opened_in_browser() == ["http://127.0.0.1:5173/help"], opened_in_browser()

    # With the user's click the same page opens its popup, which does not keep the program running once
    # the main window is closed.
    t.display.xdotool("mousemove", "--window", main, "300", "300", "click", "1")
    harness.wait_until(lambda: popup_windows(t.display), 15, "a click did not open the popup")
    t.display.close_window(main)
    assert program.process.wait(20) == 0
    print("browser popups: passed")
