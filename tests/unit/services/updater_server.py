#!/usr/bin/env python3
"""Local HTTP(S) server for the updater tests.

Usage: updater_server.py ROUTES.json [--tls CERT KEY]

Prints the port it listens on (127.0.0.1, chosen by the system) as the first line of standard output.
ROUTES.json maps a path to {"status", "headers", "body" (text, or any other JSON value sent as JSON),
"body_base64" (binary bodies), "pad_to" (spaces added to the body up to this many bytes), "delay" (seconds
before answering), "no_length" (true: the body
ends with the connection, without Content-Length), "truncated" (true: the connection ends 100 bytes
before the Content-Length it announced)}; it is read again for every request, so a test may rewrite it.
Generated paths:
  /redirect/N/REST    302 to /redirect/N-1/REST, and /REST itself once N is 0 (query kept; a "delay"
                      query parameter delays every hop)
  /to-host/HOST/REST  302 to http://HOST:PORT/REST on this server
  /_requests          the requests received since the last call, as JSON, and forgets them
A request in absolute form (as a client sends it to a proxy) is answered for its path and logged as
proxied, so this server is also a plain-http proxy for hosts that do not exist.
"""
import base64
import json
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

routes_file = sys.argv[1]
requests = []
requests_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        proxied = bool(target.scheme)
        path, query = target.path, urllib.parse.parse_qs(target.query)
        if path == "/_requests":
            with requests_lock:
                body = json.dumps(requests).encode()
                requests.clear()
            return self.answer(200, {"Content-Type": "application/json"}, body)
        with requests_lock:
            requests.append({"path": path, "query": target.query, "proxied": proxied,
                             "host": self.headers.get("Host"), "headers": [list(h) for h in self.headers.items()]})

        parts = path.split("/", 3)
        if len(parts) == 4 and parts[1] == "redirect":
            time.sleep(float(query.get("delay", ["0"])[0]))
            hops = int(parts[2])
            if hops > 0:
                location = f"/redirect/{hops - 1}/{parts[3]}" + (f"?{target.query}" if target.query else "")
                return self.answer(302, {"Location": location}, b"")
            path = "/" + parts[3]
        if len(parts) == 4 and parts[1] == "to-host":
            location = f"http://{parts[2]}:{self.server.server_address[1]}/{parts[3]}"
            return self.answer(302, {"Location": location}, b"")

        with open(routes_file) as f:
            route = json.load(f).get(path)
        if route is None:
            return self.answer(404, {}, b"not found")
        time.sleep(route.get("delay", 0))
        body = route.get("body", "")
        body = body.encode() if isinstance(body, str) else json.dumps(body).encode()
        if "body_base64" in route:
            body = base64.b64decode(route["body_base64"])
        body += b" " * max(0, route.get("pad_to", 0) - len(body))
        self.answer(route.get("status", 200), route.get("headers", {}), body, route.get("no_length", False),
                    route.get("truncated", False))

    def answer(self, status, headers, body, no_length=False, truncated=False):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if no_length or truncated:
            self.send_header("Connection", "close")
            self.close_connection = True
        if truncated:
            self.send_header("Content-Length", str(len(body) + 100))
        elif not no_length and status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in (204, 304):
            self.wfile.write(body)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that give up early (timeouts, declined bodies, redirects cut short) are expected.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


server = Server(("127.0.0.1", 0), Handler)
if len(sys.argv) == 5 and sys.argv[2] == "--tls":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
