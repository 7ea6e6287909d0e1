"""The shell's path and image commands, called by the remote page in the real program. With --windows the
Windows program, with Windows' path rules and the Windows user's known folders."""

import getpass
import json
import os
import struct
import zlib

import harness

IDENTIFIER = "com.kovelconnect.desktop-app"


def png(width, height, rgba_rows):
    """A straight-alpha RGBA PNG of the given rows (lists of bytes)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(row) for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# 3 x 2: opaque red, half-transparent green, transparent blue; then three greys of varying alpha.
ROWS = [[255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0], [10, 10, 10, 255, 128, 128, 128, 64, 250, 250, 250, 1]]
PIXELS = [value for row in ROWS for value in row]

# [command, arguments, the answer on Linux, the answer on Windows]; None: not asked there. "CWD" stands for the
# program's current directory, which it has from the test's.
PATH_CASES = [
    ["normalize", {"path": "/a/./b/../c//d/"}, {"ok": "/a/c/d/"}, {"ok": "\\a\\c\\d\\"}],
    ["normalize", {"path": "../x/./.."}, {"ok": ".."}, {"ok": ".."}],
    ["normalize", {"path": "C:\\a\\.\\b\\..\\c"}, {"ok": "C:\\a\\.\\b\\..\\c"}, {"ok": "C:\\a\\c"}],
    ["join", {"paths": ["a", "b/../c", "", "d.txt"]}, {"ok": "a/c/d.txt"}, {"ok": "a\\c\\d.txt"}],
    ["join", {"paths": []}, {"ok": "."}, {"ok": "."}],
    ["resolve", {"paths": ["one", "../two"]}, {"ok": "CWD/two"}, {"ok": "CWD\\two"}],
    ["resolve", {"paths": ["/srv", "www", "/etc", "x/.."]}, {"ok": "/etc"}, None],
    ["resolve", {"paths": ["C:\\srv", "www", "D:/etc", "x/.."]}, None, {"ok": "D:\\etc"}],
    ["dirname", {"path": "/usr/lib/x.so/"}, {"ok": "/usr/lib"}, {"ok": "/usr/lib"}],
    ["dirname", {"path": "\\\\server\\share\\a"}, {"ok": "."}, {"ok": "\\\\server\\share\\"}],
    ["extname", {"path": "archive.tar.gz"}, {"ok": ".gz"}, {"ok": ".gz"}],
    ["extname", {"path": "/home/u/.bashrc"}, {"ok": ""}, {"ok": ""}],
    ["basename", {"path": "/tmp/report.pdf", "ext": ".pdf"}, {"ok": "report"}, {"ok": "report"}],
    ["basename", {"path": "/tmp/report.pdf"}, {"ok": "report.pdf"}, {"ok": "report.pdf"}],
    ["basename", {"path": "C:\\tmp\\report.pdf"}, {"ok": "C:\\tmp\\report.pdf"}, {"ok": "report.pdf"}],
    ["is_absolute", {"path": "/tmp"}, {"ok": True}, {"ok": True}],
    ["is_absolute", {"path": "tmp"}, {"ok": False}, {"ok": False}],
    ["is_absolute", {"path": "C:\\tmp"}, {"ok": False}, {"ok": True}],
    ["is_absolute", {"path": "C:tmp"}, {"ok": False}, {"ok": False}],
    ["normalize", {"path": 3}, *[{"error": "invalid args `path` for command `normalize`: invalid type: integer `3`, "
                                          "expected a string"}] * 2],
]

PAGE = r"""<!DOCTYPE html><html><body><script>
const internals = window.__KOVEL_INTERNALS__;
const call = (name, args) => internals.invoke('plugin:' + name, args).then((ok) => ({ok}), (error) => ({error}));
const pixels = async (rid) => {
  const r = await call('image|rgba', {rid});
  return r.ok instanceof ArrayBuffer ? Array.from(new Uint8Array(r.ok)) : r;
};
// The size and pixels of an image that `made` answered with.
const image = async (made) => made.ok === undefined ? made
    : {rid: made.ok, size: await call('image|size', {rid: made.ok}), rgba: await pixels(made.ok)};
(async () => {
  const r = {path: [], dirs: {}, plugin: internals.plugins.path};
  for (const [command, args] of CASES) r.path.push(await call('path|' + command, args));
  for (const [name, code] of Object.entries(DIRECTORIES)) r.dirs[name] = await call('path|resolve_directory', {directory: code});
  r.inside = await call('path|resolve_directory', {directory: 13, path: 'state/./window.json'});
  r.escape = await call('path|resolve_directory', {directory: 3, path: 'a/../../etc'});
  r.absolute = await call('path|resolve_directory', {directory: 3, path: '/etc'});
  r.unknown = await call('path|resolve_directory', {directory: 99});

  const png = new Uint8Array(await (await fetch('/pixels.png')).arrayBuffer());
  r.fromBytes = await image(await call('image|from_bytes', {bytes: png}));
  r.fromPath = await image(await call('image|from_path', {path: PNG_PATH}));
  r.fromNew = await image(await call('image|new', {rgba: new Uint8Array(PIXELS), width: 2, height: 3}));
  r.closed = await call('resources|close', {rid: r.fromNew.rid});
  r.afterClose = await call('image|size', {rid: r.fromNew.rid});
  r.badSize = await call('image|new', {rgba: new Uint8Array(PIXELS), width: 3, height: 3});
  r.garbage = await call('image|from_bytes', {bytes: new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])});
  r.missing = await call('image|from_path', {path: PNG_PATH + '.missing'});
  fetch('/report', {method: 'POST', body: JSON.stringify(r)});
})();
</script></body></html>"""


def expected_folders(t, home, temp):
    """The base directories the program finds, and the one it has none of: the XDG folders of the test's home
    (with its own name for the music folder), or the Windows user's known folders in the Wine prefix."""
    if t.display.windows:
        profile = "C:\\users\\" + getpass.getuser()
        roaming, local = profile + "\\AppData\\Roaming", profile + "\\AppData\\Local"
        return {
            "Audio": profile + "\\Music",
            "Cache": local,
            "Config": roaming,
            "Resource": harness.windows_path(os.path.dirname(os.path.realpath(t.args.program))),
            "Temp": harness.windows_path(temp),
            "AppConfig": roaming + "\\" + IDENTIFIER,
            "AppLog": local + "\\" + IDENTIFIER + "\\logs",
            "Home": profile,
            "Template": roaming + "\\Microsoft\\Windows\\Templates",
        }, "Runtime"
    return {
        "Audio": os.path.join(home, "Musik"),
        "Cache": os.path.join(home, "cache"),
        "Config": os.path.join(home, "config"),
        "Resource": os.path.dirname(os.path.realpath(t.args.program)),
        "Temp": temp,
        "AppConfig": os.path.join(home, "config", IDENTIFIER),
        "AppLog": os.path.join(home, "data", IDENTIFIER, "logs"),
        "Home": home,
        "Runtime": os.path.join(home, "runtime"),
    }, "Template"


with harness.BrowserTest() as t:
    windows = t.display.windows
    home = os.path.join(t.workdir, "home")
    temp = os.path.join(t.workdir, "temp")
    for folder in (os.path.join(home, "config"), temp):
        os.makedirs(folder)
    with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_MUSIC_DIR="$HOME/Musik"\n')
    png_path = os.path.join(t.workdir, "pixels.png")
    with open(png_path, "wb") as f:
        f.write(png(3, 2, ROWS))
    # The program's own name for the file.
    png_name = harness.windows_path(png_path) if windows else png_path
    cwd = harness.windows_path(os.getcwd()) if windows else os.getcwd()

    def in_cwd(expected):
        value = expected.get("ok")
        return {"ok": value.replace("CWD", cwd)} if isinstance(value, str) else expected

    cases = [(command, args, in_cwd(expected[windows])) for command, args, *expected in PATH_CASES
             if expected[windows] is not None]
    directories = {"Audio": 1, "Cache": 2, "Config": 3, "Resource": 11, "Temp": 12, "AppConfig": 13,
                   "AppLog": 17, "Home": 21, "Runtime": 22, "Template": 23}
    page = (PAGE.replace("CASES", json.dumps([case[:2] for case in cases]))
            .replace("DIRECTORIES", json.dumps(directories)).replace("PNG_PATH", json.dumps(png_name))
            .replace("PIXELS", json.dumps(PIXELS)))
    t.server.routes["/"] = harness.Route(page)
    t.server.routes["/pixels.png"] = harness.Route(png(3, 2, ROWS), "image/png")
    if windows:
        # The Windows user's own temporary folder, which Wine takes from the user's environment in the registry.
        t.display.set_registry_values("HKEY_CURRENT_USER\\Environment",
                                      {"TMP": harness.windows_path(temp), "TEMP": harness.windows_path(temp)})
    # Not under Wine: it keeps its server's socket in TMPDIR, and a second server would start on the prefix.
    program = t.launch(extra_env=None if windows else {"TMPDIR": temp})
    r = t.server.wait_report(timeout=60)

    assert r["plugin"] == ({"sep": "\\", "delimiter": ";"} if windows else {"sep": "/", "delimiter": ":"}), r["plugin"]
    for (command, args, expected), answer in zip(cases, r["path"]):
        assert answer == expected, (command, args, answer, expected)
    folders, missing = expected_folders(t, home, temp)
    for name, path in folders.items():
        assert r["dirs"][name] == {"ok": path}, (name, r["dirs"][name], path)
    assert r["dirs"][missing] == {"error": "there is no %s directory on this system" % missing}, r["dirs"]
    separator = "\\" if windows else "/"
    assert r["inside"] == {"ok": separator.join([folders["AppConfig"], "state", "window.json"])}, r["inside"]
    assert r["escape"] == {"error": "the path `a/../../etc` contains `..`; give a path inside the Config directory"}, r
    assert r["absolute"] == {"error": "the path `/etc` is absolute; give a path inside the Config directory"}, r
    assert r["unknown"] == {"error": "invalid args `directory` for command `resolve_directory`: unknown base "
                                     "directory 99, expected a code from 1 to 23"}, r["unknown"]

    for made, (width, height) in (("fromBytes", (3, 2)), ("fromPath", (3, 2)), ("fromNew", (2, 3))):
        assert r[made]["size"] == {"ok": {"width": width, "height": height}}, (made, r[made])
        assert r[made]["rgba"] == PIXELS, (made, r[made])
    assert len({r[made]["rid"] for made in ("fromBytes", "fromPath", "fromNew")}) == 3, r
    assert r["closed"] == {"ok": None}, r["closed"]
    assert r["afterClose"] == {"error": "The resource id %d is invalid." % r["fromNew"]["rid"]}, r["afterClose"]
    assert r["badSize"] == {"error": "the RGBA data has 24 bytes, but a 3 x 3 image needs 36"}, r["badSize"]
    assert r["garbage"]["error"].startswith("could not decode the image: "), r["garbage"]
    assert r["missing"] == {"error": "could not read the image file `%s.missing`: No such file or directory"
                                     % png_name}, r["missing"]
    assert program.terminate() == 0
    print("path and image commands: passed")
