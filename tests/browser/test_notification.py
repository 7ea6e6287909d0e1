"""Notifications: the page's Notification object, its permission sequence, and what reaches a
notification server on the session bus."""

import os
import subprocess
import time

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
  const options = {body: 'x'};
  Notification('Second', options);
  results.frozen = Object.isFrozen(options) && options.title === 'Second';
  results.untitled = await outcome(internals.invoke('plugin:notification|notify', {options: {body: 'no title'}}));
  results.badType = await outcome(internals.invoke('plugin:notification|notify', {options: {silent: 'yes'}}));
  results.missing = await outcome(internals.invoke('plugin:notification|notify', {}));
  results.granted = await outcome(internals.invoke('plugin:notification|is_permission_granted'));
  results.pending = await outcome(internals.invoke('plugin:notification|get_pending'));
  fetch('/report', {method: 'POST', body: JSON.stringify(results)});
})();
</script></body></html>"""

with harness.BrowserTest() as t:
    log = os.path.join(t.workdir, "notifications.log")
    server = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session", "--template", "notification_daemon",
                               "--logfile", log], env=t.display.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        harness.wait_until(lambda: os.path.exists(log), 10, "the notification server did not start")
        t.server.routes["/"] = harness.Route(PAGE)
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

        def notify_calls():
            with open(log, encoding="utf-8") as f:
                calls = [line for line in f if " Notify " in line]
            return calls if len(calls) >= 3 else None

        # Commands run on several workers, so the three may arrive in any order.
        calls = harness.wait_until(notify_calls, 10, "the notifications did not reach the server")
        assert len(calls) == 3, calls
        for expected in ('"Kovel Connect" 0 "" "Hi <there> & "you"" ""', '"Kovel Connect" 0 "" "Second" "x"',
                         '"Kovel Connect" 0 "" "Kovel Connect" "no title"'):
            assert any(expected in call for call in calls), (expected, calls)
        assert all('{"desktop-entry": "com.kovelconnect.desktop-app"}' in call for call in calls), calls
        assert program.terminate() == 0
        print("notifications: passed")
    finally:
        server.terminate()
        server.wait(5)
