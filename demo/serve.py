"""Serves the sample web application on localhost:5173 (both loopback addresses)."""

import functools
import os
import socket
import sys
import threading
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

PORT = 5173
ROOT = os.path.dirname(os.path.abspath(__file__))


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(host, family):
    Server.address_family = family
    handler = functools.partial(SimpleHTTPRequestHandler, directory=ROOT)
    server = Server((host, PORT), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


if __name__ == "__main__":
    servers = [serve("127.0.0.1", socket.AF_INET)]
    try:
        servers.append(serve("::1", socket.AF_INET6))
    except OSError:
        pass
    print("sample web application on http://localhost:%d/" % PORT, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        sys.exit(0)
