"""Notifications: the page's Notification object, its permission sequence, and what reaches a
notification server on the session bus. With --windows the toasts the Windows program hands to the system,
as its notification service tells them (KOVEL_DEBUG_NOTIFICATIONS): Wine has no toast platform to show them."""

import os
import re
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

def check_page(r):
    assert r["permissionAtLoad"] == "denied", r
    assert r["assign"] == "Readonly property", r
    assert r["requested"] == "granted" and r["permissionAfter"] == "granted", r
    assert r["frozen"] is True, r
    assert r["untitled"] == {"ok": None} and r["granted"] == {"ok": True}, r
    assert r["badType"] == {"error": 'invalid args `options` for command `notify`: invalid type: string "yes", '
                                     'expected a boolean'}, r["badType"]
    assert r["missing"] == {"error": "command notify missing required key options"}, r["missing"]
    assert r["pending"] == {"error": "Command get_pending not found"}, r["pending"]


def check_notification_server(t, next_step):
    """Starts the program beside a notification server and checks what reaches the server; gives the program."""
    log = os.path.join(t.workdir, "notifications.log")
    server = harness.start_notification_server(t.display, log)
    try:
        program = t.launch()
        r = t.server.wait_report(timeout=40)
        check_page(r)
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
        return program
    finally:
        server.terminate()
        server.wait(5)


TOAST = re.compile(r'^toast for (\S+): (<toast duration="short"><visual><binding template="(\w+)"><text id="1">(.*)'
                   r'</text><text id="2"></text><text id="3">(.*)</text></binding></visual>'
                   r'<audio src="ms-winsoundevent:Notification.Default" /></toast>): (shown|not shown: .+)$', re.M)


def toasts(program, count):
    """What the Windows program's notification service told of its toasts, once there are `count`: (application
    id, layout, title, body, outcome) each, the texts as the toast's document has them."""
    def told():
        found = [(app_id, layout, title, body, outcome)
                 for app_id, _document, layout, title, body, outcome in TOAST.findall(program.stderr())]
        return found if len(found) >= count else None
    return harness.wait_until(told, 20, "the program told of fewer than %d toasts: %s" % (count, program.stderr()))


def check_toasts(t, program, next_step):
    check_page(t.server.wait_report(timeout=40))
    told = toasts(program, 4)
    # Every text is escaped into the toast's document, shown as typed: title and body alike.
    assert sorted((title, body) for _, _, title, body, _ in told) == sorted([
        ("Hi &lt;there&gt; &amp; &quot;you&quot;", ""), ("Second", "x"), ("Kovel Connect", "no title"),
        ("&lt;i&gt;Offer&lt;/i&gt; &amp; co", "&lt;b&gt;Win&lt;/b&gt; &lt;a href=&quot;https://evil.example/&quot;"
         "&gt;here&lt;/a&gt; &lt;img src=&quot;x.png&quot;&gt; &amp;amp;")]), told
    # Under the application's own id, in the layout of Windows 10 and later (the prefix's version).
    assert all(app_id == "com.kovelconnect.desktop-app" and layout == "ToastGeneric"
               for app_id, layout, *_ in told), told
    print("note: the system answered the toasts: %s" % sorted({outcome for *_, outcome in told}))
    # Where Linux has a server that shows the body as it is sent, a toast's document is XML whatever shows it:
    # the last notification's text is escaped as well.
    next_step.set()
    last = toasts(program, 5)[4]
    assert last[2:4] == ("Plain", "&lt;b&gt;Win&lt;/b&gt; &amp;amp;"), last


with harness.BrowserTest() as t:
    next_step = threading.Event()
    t.server.routes["/"] = harness.Route(PAGE)
    t.server.routes["/next"] = harness.Route("", "text/plain", gate=next_step)
    if t.display.windows:
        program = t.launch(extra_env={"KOVEL_DEBUG_NOTIFICATIONS": "1"})
        check_toasts(t, program, next_step)
    else:
        program = check_notification_server(t, next_step)
    assert program.terminate() == 0
    print("notifications: passed")
