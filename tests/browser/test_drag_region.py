"""A double click on the page's drag region toggles maximise, and the window commands' positions and sizes
agree with what the window-state service saves for the window."""

import json
import os

import harness

PAGE = r"""<!DOCTYPE html><html><body style="margin:0">
<div data-kovel-drag-region style="height:100vh;background:#ddd"></div>
<script type="module">
import {listen} from '/web/event.js';
const call = (name, args) => window.__KOVEL_INTERNALS__.invoke('plugin:' + name, args);
const report = (body) => fetch('/report', {method: 'POST', body: JSON.stringify(body)});
// After the window settles from a move or resize: what the window commands say, and the saved state.
let timer;
const measure = () => { clearTimeout(timer); timer = setTimeout(async () => {
  await call('window-state|save_window_state', {flags: 63});
  report({kind: 'measured', maximized: await call('window|is_maximized'), inner: await call('window|inner_size'),
          position: await call('window|outer_position'), file: await call('window-state|filename')});
}, 500); };
await listen('kovel://resize', measure);
await listen('kovel://move', measure);
report({kind: 'ready'});
</script></body></html>"""

with harness.BrowserTest() as t:
    t.server.serve_page_library()
    t.server.routes["/"] = harness.Route(PAGE)
    program = t.launch()
    t.server.wait_report(lambda r: r["kind"] == "ready", timeout=40)
    window = t.display.find_window("main")
    maximized = lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in t.display.xprop("-id", window, "_NET_WM_STATE")
    harness.wait_until(maximized, 15, "the main window is not maximised")

    double_click = ["click", "--repeat", "2", "--delay", "80", "1"]
    t.display.xdotool("mousemove", "640", "400", *double_click)
    harness.wait_until(lambda: not maximized(), 10, "a double click on the drag region did not restore the window")
    t.display.xdotool("mousemove", "--window", window, "100", "100", *double_click)
    harness.wait_until(maximized, 10, "a second double click did not maximise the window again")

    # Restored and placed by the window manager; the page measures once the window has settled.
    t.display.wmctrl("-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz")
    t.display.wmctrl("-i", "-r", window, "-e", "0,120,90,700,500")
    r = t.server.wait_report(lambda r: r["kind"] == "measured" and not r["maximized"]
                             and r["inner"] == {"width": 700, "height": 500}, timeout=20)
    state_file = os.path.join(t.programs[0].home, "config", "com.kovelconnect.desktop-app", r["file"])
    with open(state_file) as f:
        saved = json.load(f)["main"]
    assert (saved["width"], saved["height"]) == (700, 500), saved
    assert (saved["x"], saved["y"]) == (r["position"]["x"], r["position"]["y"]), (saved, r)
    assert saved["maximized"] is False, saved

    code = program.terminate()
    assert code == 0, "exit code %r, stderr: %s" % (code, program.stderr())
    print("browser drag region: passed")
