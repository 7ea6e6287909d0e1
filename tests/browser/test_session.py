"""A login survives a restart: a cookie the remote application sets is sent again after the program is
closed and started again. And the web pages run in WebKit's sandbox where the system can run it."""

import harness

PAGE = """<!DOCTYPE html><html><body><script>
fetch("/report", {method: "POST", body: JSON.stringify({kind: "loaded"})});
</script></body></html>"""


def cookies_of_page_requests(server):
    """The Cookie header of each request for the remote application's page so far."""
    seen = []
    while not server.requests.empty():
        request = server.requests.get()
        if request["method"] == "GET" and request["path"] == "/":
            seen.append(request["headers"].get("Cookie", ""))
    return seen


with harness.BrowserTest() as t:
    t.server.routes["/"] = harness.Route(PAGE, headers={
        "Set-Cookie": "session=s3cr3t; Max-Age=3600; Path=/; HttpOnly; SameSite=Lax"})
    program = t.launch()
    t.server.wait_report(lambda r: r["kind"] == "loaded", timeout=40)
    assert cookies_of_page_requests(t.server) == [""], "a cookie before the first login"

    # The page's process runs inside bubblewrap when the program says nothing about the sandbox.
    tree = harness.descendants(program.pid())
    if "without a sandbox" in program.stderr():
        print("note: this system cannot run the sandbox: " + program.stderr().strip())
    else:
        web_processes = [pid for pid, command in tree if "WebKitWebProcess" in command]
        assert web_processes, tree
        assert any("bwrap" in command for _, command in tree), "no sandbox around the page's process: %r" % tree

    assert program.terminate() == 0
    t.server.routes["/"] = harness.Route(PAGE)
    program = t.launch()
    t.server.wait_report(lambda r: r["kind"] == "loaded", timeout=40)
    cookies = cookies_of_page_requests(t.server)
    assert cookies and "session=s3cr3t" in cookies[-1], "the login did not survive a restart: %r" % cookies
    assert program.terminate() == 0
    print("browser session: passed")
