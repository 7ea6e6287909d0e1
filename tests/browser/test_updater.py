"""Self-update end to end: the page checks, downloads a signed archive with progress events and
installs it; the program ends with code 0 and the archive's installer runs with the update arguments."""

import glob
import io
import json
import os
import zipfile

import harness
import updates


def installer_archive(record_path):
    """A ZIP whose top-level setup.exe is a script that writes its arguments, one per line."""
    script = "#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s.part' && mv '%s.part' '%s'\n" % ((record_path,) * 3)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("readme.txt", "not the installer")
        entry = zipfile.ZipInfo("setup.exe")
        entry.create_system = 3  # Unix, so that the mode below is kept
        entry.external_attr = 0o755 << 16
        archive.writestr(entry, script)
    return buffer.getvalue()


with harness.BrowserTest() as t:
    temp = os.path.join(t.workdir, "tmp")
    os.makedirs(temp)
    record = os.path.join(t.workdir, "installer-arguments.txt")
    archive = installer_archive(record)
    manifest = updates.manifest("http://localhost:5173/updates/setup.zip",
                                updates.sign(t.args.keys, t.workdir, "setup.zip", archive))
    t.server.serve_page_library()
    t.server.routes["/"] = harness.Route(updates.PAGE)
    t.server.routes["/updates/latest.json"] = harness.Route(json.dumps(manifest), "application/json")
    t.server.routes["/updates/setup.zip"] = harness.Route(archive, "application/zip")
    program = t.launch(extra_env={"TMPDIR": temp})

    r = t.server.wait_report(timeout=40)
    assert r["kind"] == "downloaded", r
    assert r["version"] == "1.0.5" and r["currentVersion"] == "1.0.4", r
    updates.check_download_events(r["events"], len(archive))

    code = program.process.wait(20)
    assert code == 0, "exit code %r, stderr: %s" % (code, program.stderr())
    harness.wait_until(lambda: os.path.exists(record), 10, "the installer never ran")
    with open(record) as f:
        assert f.read().splitlines() == ["/P", "/R", "/UPDATE", "/ARGS"]
    folders = glob.glob(os.path.join(temp, "Kovel Connect-1.0.5-updater-*"))
    assert len(folders) == 1 and len(os.path.basename(folders[0])) == len("Kovel Connect-1.0.5-updater-") + 6, folders
    assert sorted(os.listdir(folders[0])) == ["readme.txt", "setup.exe"], os.listdir(folders[0])
    assert "registered for autostart? true" in program.stdout(), program.stdout()
    print("browser updater: passed")
