"""Self-update of the installed Debian package: the page checks, downloads a signed package of a higher
version with progress events, and installs it; after the minisign check the program recognises the
package, checks its name, architecture and version, and hands it to `pkexec apt-get install -y`. A
stand-in pkexec, first in PATH, records what it was given and replaces the program's file as dpkg does.
On success the program restarts from that file with its arguments; a failed hand-off leaves it running
with the error on the page; any other package, and a tampered one, is refused and nothing starts."""

import json
import os
import shutil
import signal
import subprocess

import harness
import updates

OFFER = "http://localhost:5173/updates/kovel-connect.deb"


def debian_package(workdir, name, version, architecture):
    tree = os.path.join(workdir, "tree-%s-%s-%s" % (name, version, architecture))
    os.makedirs(os.path.join(tree, "DEBIAN"))
    with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
        f.write("Package: %s\nVersion: %s\nArchitecture: %s\nMaintainer: Test <test@kovel.test>\n"
                "Description: test\n" % (name, version, architecture))
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", tree, tree + ".deb"], check=True,
                   capture_output=True)
    with open(tree + ".deb", "rb") as f:
        return f.read()


def stand_in_pkexec(folder, record, program, status):
    """Records its arguments and the package it was given; on success puts a new program file in place
    by renaming over the old one, as dpkg does, so that the running program's file is a deleted one."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "pkexec")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s.part'\ncp \"$4\" '%s.deb'\n" % (record, record))
        if status == 0:
            f.write("cp '%s' '%s.new' && mv '%s.new' '%s'\n" % (program, program, program, program))
        f.write("mv '%s.part' '%s'\nexit %d\n" % (record, record, status))
    os.chmod(path, 0o755)


def window_pid(display, window):
    return int(display.xprop("-id", window, "_NET_WM_PID").split("=")[1])


def end_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


with harness.BrowserTest() as t:
    t.server.serve_page_library()
    t.server.routes["/"] = harness.Route(updates.PAGE)
    # The installed program: a file of its own that the stand-in can replace.
    program_file = os.path.join(t.workdir, "usr", "bin", "kovel-connect")
    os.makedirs(os.path.dirname(program_file))
    shutil.copy2(t.args.program, program_file)
    good = debian_package(t.workdir, "kovel-connect", "1.0.5", "amd64")

    def run(case, package, status=0, signature=None):
        """Offers `package` as 1.0.5 to a new program; returns the program, its record and its first report."""
        folder = os.path.join(t.workdir, case)
        os.makedirs(os.path.join(folder, "tmp"))
        record = os.path.join(folder, "pkexec-arguments")
        stand_in_pkexec(os.path.join(folder, "bin"), record, program_file, status)
        offer = updates.manifest(OFFER, signature or updates.sign(t.args.keys, folder, "offer.deb", package))
        t.server.routes["/updates/kovel-connect.deb"] = harness.Route(package, "application/vnd.debian.binary-package")
        t.server.routes["/updates/latest.json"] = harness.Route(json.dumps(offer), "application/json")
        t.server.forget_reports()
        env = {"TMPDIR": os.path.join(folder, "tmp"),
               "PATH": os.path.join(folder, "bin") + os.pathsep + os.environ["PATH"]}
        program = harness.Program(program_file, t.display, os.path.join(folder, "home"), ("--marker", "a b"), env)
        t.programs.append(program)
        return program, record, t.server.wait_report(timeout=40)

    # Success: download, verification, hand-off, restart.
    program, record, r = run("installs", good)
    assert r["kind"] == "downloaded" and r["version"] == "1.0.5" and r["currentVersion"] == "1.0.4", r
    updates.check_download_events(r["events"], len(good))
    # From now on the server offers nothing newer, as after a real update.
    t.server.routes["/updates/latest.json"] = lambda: harness.Route("", "application/json", 204)
    code = program.process.wait(30)
    assert code == 0, "exit code %r, stderr: %s" % (code, program.stderr())
    with open(record) as f:
        arguments = f.read().splitlines()
    assert arguments[:3] == ["apt-get", "install", "-y"] and len(arguments) == 4, arguments
    assert arguments[3].startswith(os.path.join(t.workdir, "installs", "tmp", "Kovel Connect-1.0.5-updater-")), arguments
    assert arguments[3].endswith("/Kovel Connect-1.0.5-installer.deb"), arguments
    with open(record + ".deb", "rb") as f:
        assert f.read() == good
    assert os.listdir(os.path.join(t.workdir, "installs", "tmp")) == []  # the package's copy went
    # The restarted program: the new file at the same path, with the same arguments.
    restarted = t.server.wait_report(lambda report: report["kind"] != "installed", timeout=40)
    try:
        assert restarted == {"kind": "current"}, restarted
        pid = window_pid(t.display, t.display.find_window("main"))
        assert os.readlink("/proc/%d/exe" % pid) == program_file, os.readlink("/proc/%d/exe" % pid)
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            assert f.read().split(b"\0")[1:3] == [b"--marker", b"a b"]
    finally:
        end_group(program.process.pid)  # the restarted program is in the first one's process group

    # A hand-off that fails (the user dismissed the authentication): the error reaches the page and the
    # program runs on.
    program, record, r = run("dismissed", good, status=126)
    assert r["kind"] == "downloaded", r
    r = t.server.wait_report(timeout=30)
    assert r == {"kind": "error", "error": "the update was not installed: pkexec apt-get install ended with "
                                           "exit status 126 (the authentication was dismissed)"}, r
    assert os.path.exists(record) and program.process.poll() is None
    t.display.find_window("main")
    program.kill()

    # Anything but this program's package at the offered version is refused before anything starts.
    refused = "the update is not this program's package: "
    tampered = bytearray(good)
    tampered[-10] ^= 1
    cases = [
        ("other-name", debian_package(t.workdir, "kovel-other", "1.0.5", "amd64"), None,
         refused + "it is the package \"kovel-other\", not kovel-connect"),
        ("other-architecture", debian_package(t.workdir, "kovel-connect", "1.0.5", "arm64"), None,
         refused + "it is built for the architecture \"arm64\", not amd64"),
        ("other-version", debian_package(t.workdir, "kovel-connect", "1.0.6", "amd64"), None,
         refused + "it holds version \"1.0.6\", not the offered 1.0.5"),
        ("tampered", bytes(tampered), updates.sign(t.args.keys, t.workdir, "good.deb", good), "InvalidSignature"),
    ]
    for case, package, signature, error in cases:
        program, record, r = run(case, package, signature=signature)
        if r["kind"] == "downloaded":
            r = t.server.wait_report(timeout=30)
        assert r == {"kind": "error", "error": error}, (case, r)
        assert not os.path.exists(record), case
        assert program.process.poll() is None, case
        program.kill()
    print("browser updater (Debian package): passed")
