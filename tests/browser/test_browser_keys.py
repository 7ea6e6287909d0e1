"""The keys of a browser, each taken only after the page had it: Ctrl+F opens the find bar (the number of
matches, next and previous with Enter and Shift+Enter, Escape gives the page its keys back) unless the page
takes Ctrl+F itself; Ctrl+P and the page's window.print() open the print dialog; Alt+Left and Alt+Right go
back and forward between the service's pages, unless the page takes them, and never from another site's page
nor for keys the page makes up."""

import os

import harness

PAGE = """<!DOCTYPE html><html><body>
<p>one <span id="a">needle</span> two <span id="b">needle</span> three <span id="c">Needle</span></p>
<script>
const documentId = String(Math.random()).slice(2);
let changes = 0, keepFind = false;
const report = (body) => fetch('/report', {method: 'POST',
  body: JSON.stringify({...body, page: location.origin + location.pathname, documentId})});
document.addEventListener('selectionchange', () => {
  const selection = getSelection();
  if (selection.rangeCount && selection.toString())
    report({kind: 'selected', id: selection.anchorNode.parentElement.id, n: ++changes});
});
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey && event.key === 'f' && keepFind) { event.preventDefault(); report({kind: 'kept'}); }
  if (event.ctrlKey || event.altKey) return;
  if (event.key === 'x') window.print();
  else if (event.key === 'k' || event.key === 'u') { keepFind = event.key === 'k'; report({kind: 'key', key: event.key}); }
  else if (event.key === 'n') location.href = '/h1';
});
addEventListener('load', () => report({kind: 'shown'}));
</script></body></html>"""

# A page of the history: "n" goes on to NEXT, "k" keeps the Alt keys for the page, "u" lets them through,
# "s" makes up an Alt+Left of the page's own and "x" prints. Each showing is reported, from the cache of pages too.
HISTORY_PAGE = """<!DOCTYPE html><html><body>history page<script>
const documentId = String(Math.random()).slice(2);
let keep = false;
const report = (body) => fetch('http://localhost:5173/report', {method: 'POST',
  body: JSON.stringify({...body, page: location.origin + location.pathname, documentId})});
document.addEventListener('keydown', (event) => {
  if (event.altKey && keep && event.key.startsWith('Arrow')) { event.preventDefault(); report({kind: 'kept', key: event.key}); }
  if (event.altKey || event.ctrlKey) return;
  if (event.key === 'n') location.href = 'NEXT';
  else if (event.key === 'x') window.print();
  else if (event.key === 'k' || event.key === 'u') { keep = event.key === 'k'; report({kind: 'key', key: event.key}); }
  else if (event.key === 's') {
    dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowLeft', code: 'ArrowLeft', altKey: true, bubbles: true}));
    report({kind: 'key', key: 's'});
  }
});
addEventListener('pageshow', () => report({kind: 'shown'}));
</script></body></html>"""

with harness.BrowserTest() as t:
    t.server.routes["/"] = harness.Route(PAGE)
    t.server.routes["/h1"] = harness.Route(HISTORY_PAGE.replace("NEXT", "/h2"))
    t.server.routes["/h2"] = harness.Route(HISTORY_PAGE.replace("NEXT", "http://127.0.0.1:5173/h3"))
    # Another site's page (not an origin of the service's).
    t.server.routes["/h3"] = harness.Route(HISTORY_PAGE.replace("NEXT", "/h3"))
    program = t.launch(extra_env={"KOVEL_DEBUG_FIND": "1"})
    t.server.wait_report(lambda r: r["kind"] == "shown", timeout=40)
    window = t.display.find_window("main")

    def find_bar_says(text, count=1):
        harness.wait_until(lambda: program.stderr().count("find bar: %s\n" % text) >= count, 15,
                           "the find bar did not say %r" % text)

    def key_reached_page(key):
        t.display.press(window, key)
        return t.server.wait_report(lambda r: r["kind"] == "key" and r["key"] == key)

    # Find: the matches counted, the first selected; Enter goes on, Shift+Enter back; Escape closes.
    t.display.press(window, "ctrl+f")
    find_bar_says("open")
    t.display.xdotool("type", "needle")
    find_bar_says("3 matches")
    last = 0

    def selected(expected):
        global last
        report = t.server.wait_report(lambda r: r["kind"] == "selected" and r["n"] > last and r["id"] == expected)
        last = report["n"]
    selected("a")
    for key, expected in (("Return", "b"), ("Return", "c"), ("Return", "a"), ("shift+Return", "c")):
        t.display.xdotool("key", key)
        selected(expected)
    t.display.xdotool("key", "Escape")
    find_bar_says("closed")
    key_reached_page("u")  # the page has the keyboard again

    # A page that takes Ctrl+F keeps it: the bar opens only for the press the page lets through.
    key_reached_page("k")
    t.display.press(window, "ctrl+f")
    t.server.wait_report(lambda r: r["kind"] == "kept")
    key_reached_page("u")
    t.display.press(window, "ctrl+f")
    find_bar_says("open", 2)
    t.display.xdotool("key", "Escape")
    find_bar_says("closed", 2)
    assert program.stderr().count("find bar: open\n") == 2, program.stderr()

    # Alt+Left and Alt+Right: back and forward between the service's pages.
    def shown(page, key=None):
        if key:
            t.display.press(window, key)
        return t.server.wait_report(lambda r: r["kind"] == "shown" and r["page"] == page)
    shown("http://localhost:5173/h1", "n")
    h2 = shown("http://localhost:5173/h2", "n")
    shown("http://localhost:5173/h1", "alt+Left")
    assert shown("http://localhost:5173/h2", "alt+Right")["documentId"] == h2["documentId"]  # the same entry
    shown("http://localhost:5173/h1", "alt+Left")
    h2 = shown("http://localhost:5173/h2", "alt+Right")

    def stays(page, document_id, then_key="u"):
        """The page is still the same document: a key pressed after everything the Alt key could have set off
        is reported from it, and nothing was shown in between."""
        report = t.server.wait_report(lambda r: r["kind"] in ("shown", "key") and r.get("key") in (None, then_key))
        assert report["kind"] == "key" and report["page"] == page and report["documentId"] == document_id, report

    # A page that takes the Alt keys keeps them; once it lets them through they work again.
    key_reached_page("k")
    t.display.press(window, "alt+Left")
    kept = t.server.wait_report(lambda r: r["kind"] == "kept")
    assert kept["key"] == "ArrowLeft" and kept["documentId"] == h2["documentId"], kept
    t.display.press(window, "u")
    stays("http://localhost:5173/h2", h2["documentId"])
    # An Alt+Left that the page makes up is not the user's.
    t.display.press(window, "s")
    t.server.wait_report(lambda r: r["kind"] == "key" and r["key"] == "s")
    t.display.press(window, "u")
    stays("http://localhost:5173/h2", h2["documentId"])
    # From another site's page the keys go nowhere, though the entry before it is the service's.
    h3 = shown("http://127.0.0.1:5173/h3", "n")
    t.display.press(window, "alt+Left")
    t.display.press(window, "u")
    stays("http://127.0.0.1:5173/h3", h3["documentId"])

    # Ctrl+P and window.print(): the print dialog, beside the window; Escape cancels it.
    def print_dialogs():
        return [w for w in t.display.client_windows()
                if "WM_NAME(STRING) = \"Print\"" in t.display.xprop("-id", w, "WM_NAME")]
    for key in ("ctrl+p", "x"):
        t.display.press(window, key)
        dialog = harness.wait_until(print_dialogs, 15, "%s did not open the print dialog" % key)[0]
        assert window.lower() in t.display.xprop("-id", dialog, "WM_TRANSIENT_FOR").lower()
        t.display.xdotool("windowactivate", "--sync", dialog)
        t.display.xdotool("key", "Escape")
        harness.wait_until(lambda: not print_dialogs(), 15, "the print dialog did not close")

    assert program.terminate() == 0
    print("browser keys: passed")
