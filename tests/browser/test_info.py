"""OS and application facts for page script: the OS global, the app commands, icon resources, and the
process commands that no page may call. With --windows the Windows program's facts."""

import harness

PAGE = r"""<!DOCTYPE html><html><body><script>
const internals = window.__KOVEL_INTERNALS__;
async function outcome(promise) {
  try { return {ok: await promise}; } catch (e) { return {error: e}; }
}
(async () => {
  const os = window.__KOVEL_OS_INTERNALS__;
  const before = JSON.stringify(os);
  try { window.__KOVEL_OS_INTERNALS__ = {}; } catch (e) {}
  try { delete window.__KOVEL_OS_INTERNALS__; } catch (e) {}
  const descriptor = Object.getOwnPropertyDescriptor(window, '__KOVEL_OS_INTERNALS__');
  const first = await internals.invoke('plugin:app|default_window_icon');
  const second = await internals.invoke('plugin:app|default_window_icon');
  const results = {
    os, keys: Object.keys(os), unchanged: JSON.stringify(window.__KOVEL_OS_INTERNALS__) === before,
    writable: descriptor.writable, configurable: descriptor.configurable, enumerable: descriptor.enumerable,
    platform: await outcome(internals.invoke('plugin:os|platform')),
    locale: await outcome(internals.invoke('plugin:os|locale')),
    hostname: await outcome(internals.invoke('plugin:os|hostname')),
    version: await outcome(internals.invoke('plugin:app|version')),
    name: await outcome(internals.invoke('plugin:app|name')),
    identifier: await outcome(internals.invoke('plugin:app|identifier')),
    shellVersion: await outcome(internals.invoke('plugin:app|shell_version')),
    icons: [first, second],
    closed: await outcome(internals.invoke('plugin:resources|close', {rid: first})),
    closedAgain: await outcome(internals.invoke('plugin:image|size', {rid: first})),
    size: await outcome(internals.invoke('plugin:image|size', {rid: second})),
    rgbaLength: (await internals.invoke('plugin:image|rgba', {rid: second})).byteLength,
    exit: await outcome(internals.invoke('plugin:process|exit', {code: 3})),
    restart: await outcome(internals.invoke('plugin:process|restart')),
  };
  fetch('/report', {method: 'POST', body: JSON.stringify(results)});
})();
</script></body></html>"""

with harness.BrowserTest() as t:
    t.server.routes["/"] = harness.Route(PAGE)
    windows = t.display.windows
    # Wine takes the user's language from the locale as a whole.
    program = t.launch(extra_env={"LC_ALL": "de_CH.UTF-8"} if windows else {"LC_ALL": "", "LC_MESSAGES": "de_CH.UTF-8"})
    r = t.server.wait_report(timeout=60)
    assert r["keys"] == ["eol", "os_type", "platform", "family", "version", "arch", "exe_extension"], r["keys"]
    expected = ({"eol": "\r\n", "os_type": "windows", "platform": "windows", "family": "windows", "exe_extension": "exe"}
                if windows else {"eol": "\n", "os_type": "linux", "platform": "linux", "family": "unix", "exe_extension": ""})
    assert {key: r["os"][key] for key in expected} == expected, r["os"]
    assert r["os"]["arch"] == "x86_64", r["os"]
    assert r["unchanged"] and not r["writable"] and not r["configurable"] and not r["enumerable"], r
    assert r["platform"] == {"error": "Command platform not found"}, r["platform"]
    assert r["locale"] == {"ok": "de-CH"}, r["locale"]
    assert r["hostname"] == {"error": "Command plugin:os|hostname not allowed by ACL"}, r["hostname"]
    assert r["version"] == {"ok": "1.0.4"} and r["name"] == {"ok": "Kovel Connect"}, r
    assert r["identifier"] == {"ok": "com.kovelconnect.desktop-app"} and r["shellVersion"] == {"ok": "2.4.1"}, r
    assert r["icons"][0] != r["icons"][1], r["icons"]
    assert r["closed"] == {"ok": None}, r["closed"]
    assert r["closedAgain"] == {"error": "The resource id %d is invalid." % r["icons"][0]}, r["closedAgain"]
    assert r["size"] == {"ok": {"width": 32, "height": 32}} and r["rgbaLength"] == 4096, r
    assert r["exit"] == {"error": "Command plugin:process|exit not allowed by ACL"}, r["exit"]
    assert r["restart"] == {"error": "Command plugin:process|restart not allowed by ACL"}, r["restart"]
    assert program.process.poll() is None, "a refused process command ended the program"
    assert program.terminate() == 0
    print("os, app and process: passed")
