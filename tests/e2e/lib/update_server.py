#!/usr/bin/env python3
"""The update host for the self-update test: HTTPS on 127.0.0.1, on PORT when it
is free (see loopback.serve_on; the port in use goes to PORT_FILE), serving
DIR/latest.json and DIR/payload. The payload goes out in small timed pieces with a Content-Length,
so the page's progress can be watched. Each request is logged to DIR/requests."""
import http.server
import os
import ssl
import sys
import time

from loopback import serve_on, write_port

directory, cert, key, port_file = sys.argv[1:5]
preferred = int(sys.argv[5]) if len(sys.argv) > 5 else 0


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):
        with open(os.path.join(directory, "requests"), "a") as log:
            log.write("%s %s\n" % (self.path, self.headers.get("User-Agent", "")))

    def do_GET(self):
        name = {"/latest.json": "latest.json", "/payload": "payload"}.get(self.path)
        path = os.path.join(directory, name) if name else None
        if not path or not os.path.exists(path):
            self.send_response(404)
            self.end_headers()
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/json" if name == "latest.json"
                         else "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if name == "latest.json":
            self.wfile.write(body)
            return
        piece = max(len(body) // 400, 1)
        for start in range(0, len(body), piece):
            self.wfile.write(body[start:start + piece])
            self.wfile.flush()
            time.sleep(0.01)


server = serve_on(preferred, Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
write_port(server, port_file)
server.serve_forever()
