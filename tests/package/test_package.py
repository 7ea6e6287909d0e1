"""The Debian package of this build, installed into a scratch root: what it holds, what the Debian and
freedesktop validators say of it, and the installed program started from its desktop entry."""

import argparse
import glob
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import harness  # noqa: E402

APP_ID = "com.kovelconnect.desktop-app"
PACKAGE = "kovel-connect"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


def build_package(build_dir, out):
    built = run("cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build_dir, "CPackConfig.cmake"))
    assert built.returncode == 0, built.stdout + built.stderr
    packages = glob.glob(os.path.join(out, "*.deb"))
    assert len(packages) == 1, packages
    return packages[0]


def check_control(package):
    fields = run("dpkg-deb", "--field", package, "Package", "Version", "Architecture", "Depends",
                 "Recommends").stdout
    control = dict(line.split(": ", 1) for line in fields.splitlines())
    architecture = run("dpkg", "--print-architecture").stdout.strip()
    assert os.path.basename(package) == "%s_%s_%s.deb" % (PACKAGE, control["Version"], architecture), package
    assert control["Package"] == PACKAGE and control["Architecture"] == architecture, control
    # Computed by dpkg-shlibdeps from what the program links, but libcurl4, which the package names itself
    # since the program opens the library at its first HTTP request.
    for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsodium23", "libcurl4", "libc6"):
        assert library in control["Depends"], control["Depends"]
    assert control["Recommends"] == "pkexec", control
    return control


def check_lintian(package):
    lintian = run("lintian", "--fail-on", "error", "--tag-display-limit", "0", package)
    print("lintian:\n" + (lintian.stdout + lintian.stderr).strip())
    assert lintian.returncode == 0, "lintian reports errors"
    assert not any(line.startswith("E:") for line in lintian.stdout.splitlines()), lintian.stdout


def check_files(root):
    share = os.path.join(root, "usr", "share")
    expected = [
        "usr/bin/kovel-connect",
        "usr/share/applications/%s.desktop" % APP_ID,
        "usr/share/metainfo/%s.metainfo.xml" % APP_ID,
        "usr/share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
        "usr/share/doc/%s/copyright" % PACKAGE,
        "usr/share/doc/%s/changelog.gz" % PACKAGE,
        "usr/share/man/man1/kovel-connect.1.gz",
    ] + ["usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID) for size in ICON_SIZES]
    found = sorted(os.path.relpath(os.path.join(folder, name), root)
                   for folder, _, names in os.walk(root) for name in names)
    assert found == sorted(expected), found
    assert os.access(os.path.join(root, "usr/bin/kovel-connect"), os.X_OK)
    for size in ICON_SIZES:
        path = os.path.join(share, "icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID))
        assert png_size(path) == (size, size), (path, png_size(path))

    desktop = os.path.join(share, "applications", APP_ID + ".desktop")
    validated = run("desktop-file-validate", desktop)
    assert validated.returncode == 0 and not validated.stdout.strip(), validated.stdout + validated.stderr
    with open(desktop) as f:
        entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    assert entry["Name"] == "Kovel Connect" and entry["Exec"] == "kovel-connect %U", entry
    assert entry["Icon"] == APP_ID and entry["StartupWMClass"] == APP_ID and entry["StartupNotify"] == "true"

    metainfo = os.path.join(share, "metainfo", APP_ID + ".metainfo.xml")
    validated = run("appstreamcli", "validate", "--no-net", "--pedantic", metainfo)
    print("appstreamcli: " + validated.stdout.strip())
    assert validated.returncode == 0, validated.stdout + validated.stderr


def check_options(root, control):
    program = os.path.join(root, "usr/bin/kovel-connect")
    # No display: an option that opened a window would fail here.
    env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    version = run(program, "--version", env=env, timeout=30)
    assert version.returncode == 0 and version.stdout == "Kovel Connect %s\n" % control["Version"], version
    usage = run(program, "--help", env=env, timeout=30)
    assert usage.returncode == 0 and "Usage: kovel-connect [--help | --version]" in usage.stdout, usage
    # Nothing the program loads at start-up brings libcurl in: it is opened by the first HTTP request.
    loaded = run("ldd", program)
    assert loaded.returncode == 0 and "libcurl" not in loaded.stdout, loaded.stdout + loaded.stderr


def check_desktop_start(root, workdir):
    """gtk-launch starts the installed program from its entry; its window carries the entry's id."""
    display = harness.Display(workdir)
    home = os.path.join(workdir, "home")
    os.makedirs(home)
    env = dict(display.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_DATA_DIRS=os.path.join(root, "usr", "share"), NO_AT_BRIDGE="1",
               PATH=os.path.join(root, "usr", "bin") + os.pathsep + os.environ["PATH"])
    pid = None
    try:
        # The program inherits gtk-launch's output, so that goes to a file, not a pipe that stays open.
        log = os.path.join(workdir, "gtk-launch.log")
        with open(log, "w") as out:
            launched = subprocess.run(["gtk-launch", APP_ID], env=env, stdout=out, stderr=subprocess.STDOUT,
                                      timeout=60)
        with open(log) as f:
            assert launched.returncode == 0, f.read()
        window = display.find_window("main", timeout=60)
        wm_class = display.xprop("-id", window, "WM_CLASS")
        assert '"%s"' % APP_ID in wm_class, wm_class
        title = display.xprop("-id", window, "_NET_WM_NAME")
        assert title.strip().endswith('"Kovel Connect"'), title
        pid = int(display.xprop("-id", window, "_NET_WM_PID").split("=")[1])
        assert os.path.realpath("/proc/%d/exe" % pid) == os.path.realpath(os.path.join(root, "usr/bin/kovel-connect"))
        print("started from the desktop entry: " + wm_class.strip())
    finally:
        if pid:
            os.kill(pid, signal.SIGTERM)
        display.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix="kovel-package-")
    try:
        package = build_package(args.build_dir, os.path.join(workdir, "out"))
        print("package: %s, %d bytes" % (os.path.basename(package), os.path.getsize(package)))
        control = check_control(package)
        check_lintian(package)
        root = os.path.join(workdir, "root")
        extracted = run("dpkg-deb", "-x", package, root)
        assert extracted.returncode == 0, extracted.stderr
        check_files(root)
        check_options(root, control)
        check_desktop_start(root, workdir)
    except BaseException:
        sys.stderr.write("kept %s for inspection\n" % workdir)
        raise
    shutil.rmtree(workdir, ignore_errors=True)
    print("package: passed")


main()
