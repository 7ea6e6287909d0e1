"""Notifications: the page's Notification object, its permission sequence, and what reaches a
notification server on the session bus."""

import os
import threading

import harness

PAGE = r"""<!DOCTYPE html><html><body><script>
const internals = window.__KOVEL_INTERNALS__;
async function outcome(promise) {
  try { return {ok: await promise}; } catch (e) { return {error: e}; }
}
(async () => {
  await new Promise((r) => setTimeout(r, 100));
  const results = {permissionAtLoad: Notification.permission};
  try { Notification.permission = 'granted'; } catch (e) { results.assign = e.message; }
  results.requested = await Notification.requestPermission();
  results.permissionAfter = Notification.permission;
  new Notification('Hi <there> & "you"');
  new Notification('<i>Offer</i> & co', {body: '<b>Win</b> <a href="https://evil.example/">here</a> <img src="x.png"> &amp;'});
  const options = {body: 'x'};
  Notification('Second', options);
  results.frozen = Object.isFrozen(options) && options.title === 'Second';
  results.untitled = await outcome(internals.invoke('plugin:notification|notify', {options: {body: 'no title'}}));
  results.badType = await outcome(internals.invoke('plugin:notification|notify', {options: {silent: 'yes'}}));
  results.missing = await outcome(internals.invoke('plugin:notification|notify', {}));
  results.granted = await outcome(internals.invoke('plugin:notification|is_permission_granted'));
  results.pending = await outcome(internals.invoke('plugin:notification|get_pending'));
  await fetch('/report', {method: 'POST', body: JSON.stringify(results)});
  // Once the test has put a server without body markup in place, the same text goes out unchanged.
  await fetch('/next');
  new Notification('Plain', {body: '<b>Win</b> &amp;'});
})();
</script></body></html>"""

with harness.BrowserTest() as t:
    log = os.path.join(t.workdir, "notifications.log")
    server = harness.start_notification_server(t.display, log)
    try:
        next_step = threading.Event()
        t.server.routes["/"] = harness.Route(PAGE)
        t.server.routes["/next"] = harness.Route("", "text/plain", gate=next_step)
        program = t.launch()
        r = t.server.wait_report(timeout=40)
        assert r["permissionAtLoad"] == "denied", r
        assert r["assign"] == "Readonly property", r
        assert r["requested"] == "granted" and r["permissionAfter"] == "granted", r
        assert r["frozen"] is True, r
        assert r["untitled"] == {"ok": None} and r["granted"] == {"ok": True}, r
        assert r["badType"] == {"error": 'invalid args `options` for command `notify`: invalid type: string "yes", '
                                         'expected a boolean'}, r["badType"]
        assert r["missing"] == {"error": "command notify missing required key options"}, r["missing"]
        assert r["pending"] == {"error": "Command get_pending not found"}, r["pending"]

        # Commands run on several workers, so they may arrive in any order.
        calls = harness.notify_calls(log, 4)
        assert len(calls) == 4, calls
        # The server reads markup in the body: the page's tags arrive escaped, shown as typed; the summary is
        # plain text to every server and arrives as it is.
        for expected in ('"Kovel Connect" 0 "" "Hi <there> & "you"" ""', '"Kovel Connect" 0 "" "Second" "x"',
                         '"Kovel Connect" 0 "" "Kovel Connect" "no title"',
                         '"Kovel Connect" 0 "" "<i>Offer</i> & co" "&lt;b&gt;Win&lt;/b&gt; &lt;a '
                         'href=&quot;https://evil.example/&quot;&gt;here&lt;/a&gt; &lt;img src=&quot;x.png&quot;&gt; '
                         '&amp;amp;"'):
            assert any(expected in call for call in calls), (expected, calls)
        assert all('{"desktop-entry": "com.kovelconnect.desktop-app"}' in call for call in calls), calls

        # A server without body markup shows the body as it is sent.
        server.terminate()
        server.wait(5)
        plain_log = os.path.join(t.workdir, "plain-notifications.log")
        server = harness.start_notification_server(t.display, plain_log, "body actions")
        next_step.set()
        calls = harness.notify_calls(plain_log, 1)
        assert '"Kovel Connect" 0 "" "Plain" "<b>Win</b> &amp;"' in calls[0], calls
        assert program.terminate() == 0
        print("notifications: passed")
    finally:
        server.terminate()
        server.wait(5)
