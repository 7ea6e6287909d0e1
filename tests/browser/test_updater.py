"""Self-update end to end: the page checks, downloads a signed archive with progress events and
installs it; the program ends with code 0 and the archive's installer runs with the update arguments. With
--windows the Windows program takes its release for windows-x86_64, a signed installer program
(fake_installer.exe, built beside the test program), which Wine starts from the update folder in the user's
temporary folder; it writes down how it was started, which is as far as an installer goes here."""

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


def release_for(t, record):
    """The release the update offers, its file name, what the update folder then holds, and how the installer
    was started (given that folder), as `record` has it: on Windows the installer stand-in, which writes its
    program file and parameters there; on Linux a ZIP whose installer script writes its arguments."""
    if t.display.windows:
        with open(os.path.join(os.path.dirname(os.path.abspath(t.args.program)), "fake_installer.exe"), "rb") as f:
            installer = f.read()
        name = "Kovel Connect-1.0.5-installer.exe"
        return installer, "setup.exe", [name], lambda folder: [harness.windows_path(os.path.join(folder, name)),
                                                               "/P /R /UPDATE /ARGS"]
    return installer_archive(record), "setup.zip", ["readme.txt", "setup.exe"], \
        lambda folder: ["/P", "/R", "/UPDATE", "/ARGS"]


with harness.BrowserTest() as t:
    windows = t.display.windows
    temp = os.path.join(t.workdir, "tmp")
    os.makedirs(temp)
    record = os.path.join(t.workdir, "installer-arguments.txt")
    release, release_name, placed, started_as = release_for(t, record)
    manifest = updates.manifest("http://localhost:5173/updates/" + release_name,
                                updates.sign(t.args.keys, t.workdir, release_name, release),
                                platform="windows-x86_64" if windows else "linux-x86_64")
    t.server.serve_page_library()
    t.server.routes["/"] = harness.Route(updates.PAGE)
    t.server.routes["/updates/latest.json"] = harness.Route(json.dumps(manifest), "application/json")
    t.server.routes["/updates/" + release_name] = harness.Route(release, "application/octet-stream")
    if windows:
        # The user's temporary folder, from the user's environment in the registry; TMPDIR would move Wine's
        # server instead.
        t.display.set_registry_values("HKEY_CURRENT_USER\\Environment",
                                      {"TMP": harness.windows_path(temp), "TEMP": harness.windows_path(temp)})
        program = t.launch(extra_env={"KOVEL_FAKE_INSTALLER_REPORT": harness.windows_path(record)})
    else:
        program = t.launch(extra_env={"TMPDIR": temp})

    r = t.server.wait_report(timeout=40)
    assert r["kind"] == "downloaded", r
    assert r["version"] == "1.0.5" and r["currentVersion"] == "1.0.4", r
    updates.check_download_events(r["events"], len(release))

    code = program.process.wait(20)
    assert code == 0, "exit code %r, stderr: %s" % (code, program.stderr())
    harness.wait_until(lambda: os.path.exists(record), 10, "the installer never ran")
    folders = glob.glob(os.path.join(temp, "Kovel Connect-1.0.5-updater-*"))
    assert len(folders) == 1 and len(os.path.basename(folders[0])) == len("Kovel Connect-1.0.5-updater-") + 6, folders
    with open(record, encoding="utf-8") as f:
        started = f.read().splitlines()
    assert started == started_as(folders[0]), (started, folders)
    assert sorted(os.listdir(folders[0])) == placed, os.listdir(folders[0])
    assert "registered for autostart? true" in program.stdout(), program.stdout()
    print("browser updater: passed")
