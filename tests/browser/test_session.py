"""A login survives a restart: a cookie the remote application sets is sent again, and what the page put in
its local storage is there again, after the program is closed and started again. The web pages run in
WebKit's sandbox where the system can run it, and are drawn by the renderer that suits the hardware unless the
user chose one. With --windows the Windows program, which keeps its web view's profile in the user's local
application data."""

import os
import shutil
import subprocess

import harness

PAGE = """<!DOCTYPE html><html><body><script>
const stored = localStorage.getItem("signed-in-as");
localStorage.setItem("signed-in-as", "ada");
fetch("/report", {method: "POST", body: JSON.stringify({kind: "loaded", stored})});
</script></body></html>"""


def sandbox_trial(env):
    """The program's trial of WebKit's sandbox launcher, made here: None when bwrap can make the namespaces
    WebKit asks for, else the reason the program should give for running the pages without a sandbox."""
    launcher = shutil.which("bwrap", path=env.get("PATH"))
    if not launcher:
        return "bubblewrap (bwrap) is not installed"
    trial = subprocess.run([launcher, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--dev", "/dev",
                            "true"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return None if trial.returncode == 0 else "this system does not let bwrap create namespaces"


def cookies_of_page_requests(server):
    """The Cookie header of each request for the remote application's page so far."""
    seen = []
    while not server.requests.empty():
        request = server.requests.get()
        if request["method"] == "GET" and request["path"] == "/":
            seen.append(request["headers"].get("Cookie", ""))
    return seen


def check_sandbox(t, program):
    """The page's process runs inside bubblewrap wherever bubblewrap can make its namespaces: the test makes
    the program's own trial run of bwrap, in the program's environment, and requires the same outcome."""
    tree = harness.descendants(program.pid())
    notices = [line for line in program.stderr().splitlines() if "without a sandbox" in line]
    expected_notice = sandbox_trial(t.display.env)
    if expected_notice is None:
        assert notices == [], "bwrap can make its namespaces here, but: %r" % notices
        web_processes = [pid for pid, command in tree if "WebKitWebProcess" in command]
        assert web_processes, tree
        assert any("bwrap" in command for _, command in tree), "no sandbox around the page's process: %r" % tree
    else:
        assert notices == ["Kovel Connect: web pages run without a sandbox: " + expected_notice], (
            "the trial says %r, the program %r" % (expected_notice, notices))
        print("note: this system cannot run the sandbox: " + expected_notice)


def check_renderer(program):
    """The renderer follows the hardware: WebKit's shared-memory path without a GPU render node."""
    render_nodes = [n for n in os.listdir("/dev/dri") if n.startswith("renderD")] if os.path.isdir("/dev/dri") else []
    expected = "renderer: DMABUF, on /dev/dri/" if render_nodes else "renderer: shared memory: no usable GPU render node"
    assert expected in program.stderr(), program.stderr()


def check_without_namespaces(t):
    """Where bubblewrap cannot make its namespaces, the program starts without the sandbox and says so once."""
    stand_ins = os.path.join(t.workdir, "stand-ins")
    os.makedirs(stand_ins)
    with open(os.path.join(stand_ins, "bwrap"), "w") as f:
        f.write("#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n")
    os.chmod(os.path.join(stand_ins, "bwrap"), 0o755)
    program = t.launch(home_name="no-namespaces",
                       extra_env={"PATH": stand_ins + os.pathsep + os.environ.get("PATH", ""),
                                  "KOVEL_DEBUG_RENDERER": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "0"})
    t.server.wait_report(lambda r: r["kind"] == "loaded", timeout=40)
    notices = [line for line in program.stderr().splitlines() if "without a sandbox" in line]
    assert notices == ["Kovel Connect: web pages run without a sandbox: this system does not let bwrap create "
                       "namespaces"], program.stderr()
    assert not any("bwrap" in command for _, command in harness.descendants(program.pid()))
    assert "renderer: as the environment sets it" in program.stderr(), "the user's own setting did not win"
    assert program.terminate() == 0


def web_view_data(t):
    """Where the program keeps its web view's data: the XDG data folder, or on Windows the runtime's profile
    folder in the user's local application data."""
    if t.display.windows:
        return os.path.join(t.display.app_data("Local"), "EBWebView")
    return os.path.join(t.workdir, "home", "data", "com.kovelconnect.desktop-app")


with harness.BrowserTest() as t:
    windows = t.display.windows
    t.server.routes["/"] = harness.Route(PAGE, headers={
        "Set-Cookie": "session=s3cr3t; Max-Age=3600; Path=/; HttpOnly; SameSite=Lax"})
    program = t.launch()
    first = t.server.wait_report(lambda r: r["kind"] == "loaded", timeout=40)
    assert cookies_of_page_requests(t.server) == [""], "a cookie before the first login"
    assert first["stored"] is None, "local storage before the first login: %r" % first
    if windows:
        print("skipped on Windows: the pages' sandbox is the WebView2 runtime's own, not bubblewrap")
    else:
        check_sandbox(t, program)
    assert program.terminate() == 0
    assert os.path.isdir(web_view_data(t)), "no web view data in %s" % web_view_data(t)

    t.server.routes["/"] = harness.Route(PAGE)
    program = t.launch(extra_env={"KOVEL_DEBUG_RENDERER": "1"})
    second = t.server.wait_report(lambda r: r["kind"] == "loaded", timeout=40)
    if windows:
        print("skipped on Windows: the renderer is the WebView2 runtime's own choice")
    else:
        check_renderer(program)
    cookies = cookies_of_page_requests(t.server)
    assert cookies and "session=s3cr3t" in cookies[-1], "the login did not survive a restart: %r" % cookies
    assert second["stored"] == "ada", "local storage did not survive a restart: %r" % second
    assert program.terminate() == 0

    if windows:
        print("skipped on Windows: bubblewrap and WebKit's renderer settings are Linux's")
    else:
        check_without_namespaces(t)
    print("browser session: passed")
