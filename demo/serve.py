"""Serves the sample web application and its update server on localhost:5173 (both loopback addresses).

    python3 demo/serve.py KEYS SCRATCH [--autodemo]

KEYS is the demo build's key folder (update.key, made when the demo build is configured); SCRATCH is a
folder for the offered update and the page's reports. At start-up the server builds the update archive
(a ZIP whose top-level setup.exe is a harmless shell script), signs it with minisign and offers it as
version 1.0.5 at /updates/latest.json. The page-side library is served under /web/ from ../web/src.

With --autodemo a request for the page without a query is sent on to /?autodemo=1, where the page runs
its update check and download by itself and reports its progress: each report is appended as one JSON
line to SCRATCH/reports.jsonl and printed.
"""

import argparse
import base64
import datetime
import io
import json
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import threading
import time
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = 5173
HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARY = os.path.join(HERE, "..", "web", "src")
PAGE_FILES = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/app.js": ("app.js", "text/javascript; charset=utf-8"),
    "/style.css": ("style.css", "text/css; charset=utf-8"),
}
LIBRARY_MODULE = re.compile(r"^/web/([a-z-]+\.js)$")

OFFERED_VERSION = "1.0.5"
ARCHIVE_NAME = "kovel-connect-%s.zip" % OFFERED_VERSION
PACKAGE_NAME = "kovel-connect_%s_amd64.deb" % OFFERED_VERSION
NOTES = "Demo release: faster start-up and calmer notifications."
# Large enough for a few dozen progress events; sent in slices so that the progress bar can be watched.
PAYLOAD_SIZE = 2 * 1024 * 1024
SLICE = 64 * 1024
SLICE_PAUSE = 0.02


def update_archive(scratch):
    """The offered archive: release notes, a payload and a setup.exe that only records that it ran."""
    record = os.path.join(scratch, "installer-ran.txt")
    script = "#!/bin/sh\n# The demo's stand-in installer: it installs nothing.\necho \"%s installer ran with: $*\" >> %s\n" % (
        OFFERED_VERSION, shlex.quote(record))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("readme.txt", "Kovel Connect %s (demo release)\n\n%s\n" % (OFFERED_VERSION, NOTES))
        archive.writestr("payload.bin", os.urandom(PAYLOAD_SIZE), compress_type=zipfile.ZIP_STORED)
        entry = zipfile.ZipInfo("setup.exe", date_time=time.localtime()[:6])
        entry.create_system = 3  # Unix, so that the executable mode below is kept
        entry.external_attr = 0o755 << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(entry, script)
    return buffer.getvalue()


def debian_package(scratch):
    """A stand-in of this program's own Debian package at the offered version: it holds only a readme and a
    payload. Offered only where pkexec is missing, so that installing it shows that error and installs
    nothing."""
    tree = os.path.join(scratch, "package-tree")
    os.makedirs(os.path.join(tree, "DEBIAN"), exist_ok=True)
    with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
        f.write("Package: kovel-connect\nVersion: %s\nArchitecture: amd64\nMaintainer: Kovel Connect demo "
                "<desktop@kovelconnect.com>\nDescription: Kovel Connect (demo release)\n" % OFFERED_VERSION)
    doc = os.path.join(tree, "usr", "share", "doc", "kovel-connect")
    os.makedirs(doc, exist_ok=True)
    with open(os.path.join(doc, "payload.bin"), "wb") as f:
        f.write(os.urandom(PAYLOAD_SIZE))
    path = os.path.join(scratch, PACKAGE_NAME)
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Znone", "--build", tree, path], check=True,
                   capture_output=True)
    with open(path, "rb") as f:
        return f.read()


def sign(keys, path):
    """Base64 of the minisign signature file of `path`, as the update manifest carries it."""
    subprocess.run(["minisign", "-S", "-s", os.path.join(keys, "update.key"), "-m", path,
                    "-t", "Kovel Connect %s (demo release)" % OFFERED_VERSION],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def prepare_update(keys, scratch):
    """The offered file, its name and kind, and the manifest. Where pkexec is missing the offer is a Debian
    package, whose installation then answers that pkexec is needed; elsewhere a ZIP with a stand-in
    installer, since a package would really be installed over this program."""
    if shutil.which("pkexec") is None:
        name, kind = PACKAGE_NAME, "debian"
        archive = debian_package(scratch)
    else:
        name, kind = ARCHIVE_NAME, "zip"
        archive = update_archive(scratch)
    path = os.path.join(scratch, name)
    with open(path, "wb") as f:
        f.write(archive)
    published = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    manifest = {
        "version": OFFERED_VERSION,
        "notes": NOTES,
        "pub_date": published.isoformat().replace("+00:00", "Z"),
        "platforms": {"linux-x86_64": {"url": "http://localhost:%d/updates/%s" % (PORT, name),
                                       "signature": sign(keys, path)}},
    }
    return archive, name, kind, json.dumps(manifest, indent=2).encode()


class Handler(BaseHTTPRequestHandler):
    server_version = "KovelDemo/1.0"

    def log_message(self, *args):
        pass

    def _send(self, status, content_type, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        return self.command != "HEAD"

    def _send_file(self, path, content_type):
        try:
            with open(path, "rb") as f:
                body = f.read()
        except OSError:
            return self._not_found()
        if self._send(200, content_type, body):
            self.wfile.write(body)

    def _not_found(self):
        if self._send(404, "text/plain; charset=utf-8", b"not found"):
            self.wfile.write(b"not found")

    def do_GET(self):
        site = self.server.site
        path, _, query = self.path.partition("?")
        if path == "/" and site.autodemo and not query:
            self._send(302, "text/plain", b"", [("Location", "/?autodemo=1")])
        elif path in PAGE_FILES:
            name, content_type = PAGE_FILES[path]
            self._send_file(os.path.join(HERE, name), content_type)
        elif LIBRARY_MODULE.match(path):
            self._send_file(os.path.join(LIBRARY, LIBRARY_MODULE.match(path).group(1)),
                            "text/javascript; charset=utf-8")
        elif path == "/updates/latest.json":
            print("update check: offering %s" % OFFERED_VERSION, flush=True)
            if self._send(200, "application/json", site.manifest):
                self.wfile.write(site.manifest)
        elif path == "/demo/update-kind":
            if self._send(200, "text/plain; charset=utf-8", site.update_kind.encode()):
                self.wfile.write(site.update_kind.encode())
        elif path == "/updates/" + site.update_name:
            if self._send(200, "application/octet-stream", site.archive):
                for start in range(0, len(site.archive), SLICE):
                    self.wfile.write(site.archive[start:start + SLICE])
                    self.wfile.flush()
                    time.sleep(SLICE_PAUSE)
        else:
            self._not_found()

    do_HEAD = do_GET

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        if self.path != "/demo/report":
            return self._not_found()
        try:
            report = json.loads(body)
        except ValueError:
            report = None
        if not isinstance(report, dict):
            self._send(400, "text/plain", b"")
            return
        self.server.site.record(report)
        self._send(204, "text/plain", b"")


class Site:
    def __init__(self, archive, update_name, update_kind, manifest, reports_path, autodemo):
        self.archive = archive
        self.update_name = update_name
        self.update_kind = update_kind
        self.manifest = manifest
        self.autodemo = autodemo
        self._reports_path = reports_path
        self._lock = threading.Lock()

    def record(self, report):
        with self._lock:
            with open(self._reports_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(report) + "\n")
        print("page: %s: %s" % (report.get("stage"), report.get("message", "")), flush=True)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, family, site):
        self.address_family = family
        self.site = site
        super().__init__(address, Handler)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("keys", help="folder holding update.key, the demo build's signing key")
    parser.add_argument("scratch", help="folder for the offered update and the page's reports")
    parser.add_argument("--autodemo", action="store_true", help="let the page drive itself and report")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.keys, "update.key")):
        sys.exit("no update.key in %s: configure the demo build first (cmake --preset demo)" % args.keys)
    os.makedirs(args.scratch, exist_ok=True)

    archive, name, kind, manifest = prepare_update(args.keys, args.scratch)
    site = Site(archive, name, kind, manifest, os.path.join(args.scratch, "reports.jsonl"), args.autodemo)
    servers = [Server(("127.0.0.1", PORT), socket.AF_INET, site)]
    try:
        servers.append(Server(("::1", PORT), socket.AF_INET6, site))
    except OSError:
        pass  # no IPv6 loopback here
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("sample web application on http://localhost:%d/ (update %s, %s, signed with %s)"
          % (PORT, OFFERED_VERSION, name, os.path.join(args.keys, "update.key")), flush=True)
    with open(os.path.join(args.scratch, "update-kind"), "w") as f:
        f.write(kind)
    # Tells scripts/demo that the port is ours and the update is signed.
    with open(os.path.join(args.scratch, "serving"), "w") as f:
        f.write("%d\n" % os.getpid())
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
