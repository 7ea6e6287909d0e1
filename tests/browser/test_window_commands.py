"""The shell's window and web-view commands that pages may call, against the real window. With --windows the
Windows program's window, which Wine gives its X properties."""

import harness

PAGE = r"""<!DOCTYPE html><html><body><script>
const internals = window.__KOVEL_INTERNALS__;
const call = (name, args) => internals.invoke('plugin:' + name, args).then((ok) => ({ok}), (error) => ({error}));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(name, expected) {
  for (let i = 0; i < 50; i++) {
    const r = await call(name);
    if (r.ok === expected) return true;
    await pause(100);
  }
  return false;
}
(async () => {
  const r = {};
  for (const name of ['window|get_all_windows', 'window|title', 'window|theme', 'window|scale_factor',
                      'window|inner_size', 'window|outer_size', 'window|inner_position', 'window|outer_position',
                      'window|is_maximized', 'window|is_resizable', 'window|is_closable', 'window|is_enabled',
                      'window|is_decorated', 'window|available_monitors', 'window|primary_monitor',
                      'window|current_monitor', 'window|cursor_position', 'webview|get_all_webviews',
                      'webview|webview_size', 'webview|webview_position']) {
    r[name] = await call(name);
  }
  r.fromPoint = await call('window|monitor_from_point', {x: 10, y: 10});
  r.offScreen = await call('window|monitor_from_point', {x: -5000, y: 10});
  r.otherLabel = await call('window|title', {label: 'nope'});
  r.overlay = await call('window|set_overlay_icon', {icon: null});
  r.attention = await call('window|request_user_attention', {value: 1});
  r.setTitle = await call('window|set_title', {title: 'x'});
  await call('window|internal_toggle_maximize');
  r.unmaximized = await until('window|is_maximized', false);
  await call('window|internal_toggle_maximize');
  r.remaximized = await until('window|is_maximized', true);
  await call('window|hide');
  r.hidden = await until('window|is_visible', false);
  await call('window|show');
  r.shown = await until('window|is_visible', true);
  await call('window|minimize');
  r.minimized = await until('window|is_minimized', true);
  fetch('/report', {method: 'POST', body: JSON.stringify(r)});
})();
</script></body></html>"""

with harness.BrowserTest() as t:
    t.server.routes["/"] = harness.Route(PAGE)
    program = t.launch()
    window = t.display.find_window("main")
    harness.wait_until(lambda: "MAXIMIZED_HORZ" in t.display.xprop("-id", window, "_NET_WM_STATE"), 10, "not maximised")
    r = t.server.wait_report(timeout=60)
    ok = lambda name: r[name]["ok"]
    assert ok("window|get_all_windows") == ["main"] and ok("window|title") == "Kovel Connect", r
    assert ok("window|theme") in ("light", "dark") and ok("window|scale_factor") == 1, r
    assert ok("window|is_maximized") is True and ok("window|is_resizable") is True, r
    assert ok("window|is_closable") is True and ok("window|is_enabled") is True and ok("window|is_decorated"), r
    monitors = ok("window|available_monitors")
    assert len(monitors) == 1 and monitors[0]["size"] == {"width": 1280, "height": 800}, monitors
    assert monitors[0]["position"] == {"x": 0, "y": 0} and monitors[0]["scaleFactor"] == 1, monitors
    assert ok("window|primary_monitor") == monitors[0] and ok("window|current_monitor") == monitors[0], r
    assert r["fromPoint"] == {"ok": monitors[0]} and r["offScreen"] == {"ok": None}, r
    inner, outer = ok("window|inner_size"), ok("window|outer_size")
    inner_at, outer_at = ok("window|inner_position"), ok("window|outer_position")
    # Maximised, the page fills the screen below the title bar.
    assert inner["width"] == 1280 and 0 < inner["height"] < 800, r
    assert inner_at == {"x": 0, "y": 800 - inner["height"]}, r
    # The frame holds the title bar and the page; Windows puts a maximised window's borders past the
    # screen's edges, the same width on every side.
    border = -outer_at["x"] if t.display.windows else 0
    assert outer_at == {"x": -border, "y": -border}, r
    assert outer == {"width": 1280 + 2 * border, "height": 800 + 2 * border}, r
    assert border > 0 or not t.display.windows, r
    assert ok("webview|webview_size") == inner and ok("webview|webview_position") == {"x": 0, "y": 0}, r
    assert ok("webview|get_all_webviews") == [{"label": "main", "windowLabel": "main"}], r
    assert set(ok("window|cursor_position")) == {"x", "y"}, r
    assert r["otherLabel"] == {"error": "window not found"}, r["otherLabel"]
    assert r["overlay"] == {"ok": None} and r["attention"] == {"ok": None}, r
    assert r["setTitle"] == {"error": "Command plugin:window|set_title not allowed by ACL"}, r["setTitle"]
    for step in ("unmaximized", "remaximized", "hidden", "shown", "minimized"):
        assert r[step] is True, (step, r)
    assert "_NET_WM_STATE_HIDDEN" in t.display.xprop("-id", window, "_NET_WM_STATE")
    assert program.terminate() == 0
    print("window and web-view commands: passed")
