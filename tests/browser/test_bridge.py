"""The page bridge in the real web view: both transports, the page-facing error texts, dropped calls with
a wrong invoke key, channel fetches, a close-requested listener that keeps the window open, and no bridge
(nor invoke key) in documents of origins the access-control table grants nothing. With --wayland the same
under weston, where the user closes the window with its own title bar's button; with --windows the same in
the Windows program, whose bridge host is http://ipc.localhost."""

import harness

CHECKS = r"""
const internals = window.__KOVEL_INTERNALS__;
let postedMessages = 0; // calls that went over the message channel: WebKitGTK's, or WebView2's
window.addEventListener('kovel-ipc-message', () => { postedMessages += 1; });
if (window.chrome && window.chrome.webview) {
  const post = window.chrome.webview.postMessage.bind(window.chrome.webview);
  window.chrome.webview.postMessage = (message) => { postedMessages += 1; post(message); };
}
async function outcome(promise) {
  try { return {ok: await promise}; } catch (e) { return {error: e}; }
}
function report(body) {
  return fetch('/report', {method: 'POST', body: JSON.stringify(body)});
}
async function run() {
  const results = {
    metadata: internals.metadata,
    pattern: internals.__KOVEL_PATTERN__.pattern,
    isKovel: window.isKovel,
    emit: await outcome(internals.invoke('plugin:event|emit', {event: 'ping', payload: 1})),
    refused: await outcome(internals.invoke('plugin:window|set_title', {title: 'x'})),
    // Every service the program grants is registered, so "plugin … not found" has no case here (the
    // bridge's unit tests answer it with a service left out); a granted service's own error comes back.
    serviceError: await outcome(internals.invoke('plugin:tray|set_title', {rid: 99, title: 'x'})),
    unknownCommand: await outcome(internals.invoke('plugin:os|platform')),
    noPrefix: await outcome(internals.invoke('hello')),
    missing: await outcome(internals.invoke('plugin:event|listen', {})),
    undecodable: await outcome(internals.invoke('plugin:resources|close', {rid: 'x'})),
    bytes: await outcome(internals.invoke('plugin:resources|close', new Uint8Array([1, 2]))),
    resource: await outcome(internals.invoke('plugin:resources|close', {rid: 99})),
    badEvent: await outcome(internals.invoke('plugin:event|emit', {event: 'has space'})),
    fetchMissing: await outcome(internals.invoke('plugin:__KOVEL_CHANNEL__|fetch', null,
                                                 {headers: {'Kovel-Channel-Id': '4000000000'}})),
    fetchNoHeader: await outcome(internals.invoke('plugin:__KOVEL_CHANNEL__|fetch')),
  };
  // An event emitted by the page reaches its own listener.
  results.heard = await new Promise((resolve) => {
    const handler = internals.transformCallback((event) => resolve(event.payload));
    internals.invoke('plugin:event|listen', {event: 'echo', target: {kind: 'Any'}, handler})
      .then(() => internals.invoke('plugin:event|emit', {event: 'echo', payload: {n: 7}}));
    setTimeout(() => resolve('timeout'), 3000);
  });
  results.postedMessages = postedMessages;
  return results;
}
"""

SCHEME_PAGE = "<!DOCTYPE html><html><body><script>" + CHECKS + r"""
(async () => {
  const results = await run();
  // A call with a wrong invoke key must stay unanswered.
  let answered = false;
  fetch(IPC_ORIGIN + '/plugin%3Aevent%7Cemit', {method: 'POST', body: '{"event":"x"}', headers: {
    'Content-Type': 'application/json', 'Kovel-Callback': '1', 'Kovel-Error': '2',
    'Kovel-Invoke-Key': 'AAAAAAAAAAAAAAAAAAAA'}}).then(() => { answered = true; }, () => { answered = 'failed'; });
  await new Promise((r) => setTimeout(r, 1500));
  results.wrongKeyAnswered = answered;
  await report({kind: 'scheme', results});

  // Keep the window open on the first close request, then let it close.
  let id;
  const handler = internals.transformCallback(async () => {
    await report({kind: 'close-requested'});
    await internals.invoke('plugin:event|unlisten', {event: 'kovel://close-requested', eventId: id});
    await report({kind: 'unlistened'});
  });
  id = await internals.invoke('plugin:event|listen',
      {event: 'kovel://close-requested', target: {kind: 'Window', label: 'main'}, handler});
  await report({kind: 'listening'});
})();
</script></body></html>"""

CHANNEL_PAGE = "<!DOCTYPE html><html><body><script>" + CHECKS + r"""
(async () => {
  const results = await run();
  results.second = await outcome(internals.invoke('plugin:resources|close', {rid: 5}));
  await report({kind: 'channel', results});
  // A listener that would keep the window open, left behind by a page that goes away.
  await internals.invoke('plugin:event|listen', {event: 'kovel://close-requested',
      target: {kind: 'Window', label: 'main'}, handler: internals.transformCallback(() => {})});
  location.href = '/next';
})();
</script></body></html>"""

EXPECTED_ERRORS = {
    "refused": "Command plugin:window|set_title not allowed by ACL",
    "serviceError": "The resource id 99 is invalid. It is not a tray icon.",
    "unknownCommand": "Command platform not found",
    "noPrefix": "Command hello not found",
    "missing": "command listen missing required key event",
    "undecodable": 'invalid args `rid` for command `close`: invalid type: string "x", expected an unsigned integer',
    "bytes": "command close expected a value for key rid but the IPC call used a bytes payload",
    "resource": "The resource id 99 is invalid.",
    "badEvent": "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`",
    "fetchMissing": "data not found",
    "fetchNoHeader": "missing channel id header",
}


def served(page, t):
    """The page with the bridge's own address of the platform under test."""
    return page.replace("IPC_ORIGIN", "'http://ipc.localhost'" if t.display.windows else "'ipc://localhost'")


def check_common(results, expected_errors):
    assert results["metadata"] == {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}}, results
    assert results["pattern"] == "brownfield" and results["isKovel"] is True, results
    assert results["emit"] == {"ok": None}, results["emit"]
    for key, message in expected_errors.items():
        assert results[key] == {"error": message}, "%s: %r" % (key, results[key])
    assert results["heard"] == {"n": 7}, results["heard"]


def close_main(t):
    """Closes the main window as the user would: the window manager's close, or under Wayland the close
    button of the window's own title bar."""
    if t.display.wayland:
        t.display.close_maximised_window()
    else:
        t.display.close_window(t.display.find_window("main"))


with harness.BrowserTest() as t:
    # Custom scheme first.
    t.server.routes["/"] = harness.Route(served(SCHEME_PAGE, t))
    program = t.launch()
    report = t.server.wait_report(lambda r: r.get("kind") == "scheme", timeout=40)
    results = report["results"]
    check_common(results, EXPECTED_ERRORS)
    assert results["wrongKeyAnswered"] is False, results["wrongKeyAnswered"]
    assert results["postedMessages"] == 0, results
    mismatch_lines = [line for line in program.stderr().splitlines() if "invoke key" in line]
    assert len(mismatch_lines) == 1, program.stderr()
    assert "AAAAAAAAAAAAAAAAAAAA" not in program.stderr()

    t.server.wait_report(lambda r: r.get("kind") == "listening", timeout=10)
    window = None if t.display.wayland else t.display.find_window("main")
    close_main(t)
    t.server.wait_report(lambda r: r.get("kind") == "close-requested", timeout=10)
    t.server.wait_report(lambda r: r.get("kind") == "unlistened", timeout=10)
    assert program.process.poll() is None, "the window closed although page script kept it open"
    if window:
        assert window in t.display.client_windows()

    close_main(t)
    code = program.process.wait(15)
    assert code == 0, "exit code %r" % code
    print("scheme transport and close request: passed")

with harness.BrowserTest() as t:
    # With the custom scheme refused by the page's content-security policy, calls use the message channel.
    t.server.routes["/"] = harness.Route(
        CHANNEL_PAGE, headers={"Content-Security-Policy": "connect-src 'self'"})
    t.server.routes["/next"] = harness.Route(
        "<!DOCTYPE html><script>fetch('/report', {method: 'POST', body: '\"next page\"'})</script>")
    program = t.launch()
    report = t.server.wait_report(lambda r: r.get("kind") == "channel", timeout=40)
    # The message channel carries JSON only: a byte payload arrives as an array of numbers.
    check_common(report["results"], dict(EXPECTED_ERRORS, bytes="command close missing required key rid"))
    assert report["results"]["second"] == {"error": "The resource id 5 is invalid."}, report["results"]
    assert report["results"]["postedMessages"] == 14, report["results"]  # every call of run()
    print("message channel transport: passed")

    # The next page never listened: closing the window closes it.
    t.server.wait_report(lambda r: r == "next page", timeout=10)
    close_main(t)
    code = program.process.wait(15)
    assert code == 0, "exit code %r" % code
    print("listeners of a page that is gone: passed")

# A page of another origin reached from the service's page: it reports what it can see of the bridge, with
# a trap on fetch that would catch any call made with the invoke key.
FOREIGN_PAGE = r"""<!DOCTYPE html><html><body><script>
const trapped = [];
const realFetch = window.fetch;
window.fetch = function (url, options) {
  const headers = (options && options.headers) || {};
  trapped.push(JSON.stringify(headers));
  return realFetch.apply(this, arguments);
};
window.addEventListener('load', () => {
  const names = Object.getOwnPropertyNames(window).filter((n) => n.includes('KOVEL'));
  const facts = {kind: 'foreign', origin: location.origin, names, ipc: typeof window.ipc,
                 isKovel: window.isKovel === undefined ? null : window.isKovel, trapped};
  // A call with a guessed key must be dropped, as any call without the real key is.
  realFetch(IPC_ORIGIN + '/plugin%3Aevent%7Cemit', {method: 'POST', body: '{"event":"x"}', headers: {
    'Content-Type': 'application/json', 'Kovel-Callback': '1', 'Kovel-Error': '2',
    'Kovel-Invoke-Key': 'BBBBBBBBBBBBBBBBBBBB'}}).catch(() => {});
  // WebView2 gives every document its message channel: a message posted there with a guessed key is not
  // even heard, since the document is not the service's.
  if (window.chrome && window.chrome.webview)
    window.chrome.webview.postMessage(JSON.stringify({cmd: 'plugin:event|emit', callback: 1, error: 2,
      payload: {event: 'x'}, options: {headers: {}}, __KOVEL_INVOKE_KEY__: 'CCCCCCCCCCCCCCCCCCCC'}));
  realFetch('http://localhost:5173/report', {method: 'POST', body: JSON.stringify(facts)})
    .then(() => { location.href = NEXT; });
});
</script></body></html>"""

with harness.BrowserTest() as t:
    other_port = harness.WebServer(port=5174)
    try:
        t.server.routes["/"] = harness.Route(
            "<!DOCTYPE html><script>fetch('/report', {method: 'POST', body: JSON.stringify("
            "{kind: 'service', bridge: typeof window.__KOVEL_INTERNALS__})})"
            ".then(() => { location.href = 'http://127.0.0.1:5173/foreign'; });</script>")
        # Another host on the same port, then the same host on another port: neither is granted anything.
        t.server.routes["/foreign"] = harness.Route(
            served(FOREIGN_PAGE, t).replace("NEXT", "'http://localhost:5174/foreign'"))
        other_port.routes["/foreign"] = harness.Route(
            served(FOREIGN_PAGE, t).replace("NEXT", "'http://localhost:5173/back'"))
        t.server.routes["/back"] = harness.Route(
            "<!DOCTYPE html><script>fetch('/report', {method: 'POST', body: JSON.stringify("
            "{kind: 'back', bridge: typeof window.__KOVEL_INTERNALS__})})</script>")
        program = t.launch()
        assert t.server.wait_report(lambda r: r.get("kind") == "service", timeout=40)["bridge"] == "object"
        for origin in ("http://127.0.0.1:5173", "http://localhost:5174"):
            facts = t.server.wait_report(lambda r: r.get("kind") == "foreign", timeout=20)
            assert facts["origin"] == origin, facts
            assert facts["names"] == [] and facts["ipc"] == "undefined" and facts["isKovel"] is None, facts
            assert facts["trapped"] == [], facts
        # Back at the service's origin, the bridge is there again.
        assert t.server.wait_report(lambda r: r.get("kind") == "back", timeout=20)["bridge"] == "object"
        harness.wait_until(lambda: program.stderr().count("invoke key of a page call did not match") >= 2, 10,
                           "the calls with a guessed key were not dropped")
        # The foreign pages' messages came before their navigations away: none was heard.
        assert program.stderr().count("invoke key of a page call did not match") == 2, program.stderr()
        assert "BBBBBBBBBBBBBBBBBBBB" not in program.stderr()
        print("no bridge in documents of other origins: passed")
    finally:
        other_port.close()
