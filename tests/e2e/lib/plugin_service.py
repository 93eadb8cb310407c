#!/usr/bin/env python3
"""A stand-in for the maker's configuration service and package host on 127.0.0.1.

Usage: plugin_service.py FOLDER PORT_FILE [PORT]
Listens on PORT when it is free (see loopback.serve_on) and writes the port in
use to PORT_FILE.
Serves /api/v2/config/?key=... with the latest version and /brelvix.zxp, a small
package made here with python's zipfile. Every request path is appended to
FOLDER/requests.
"""
import io
import json
import sys
import zipfile
from http.server import BaseHTTPRequestHandler

from loopback import serve_on, write_port

folder, port_file = sys.argv[1], sys.argv[2]
preferred = int(sys.argv[3]) if len(sys.argv) > 3 else 0
VERSION = "1.4.0"


def package() -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("CSXS/manifest.xml",
                   '<?xml version="1.0"?>\n<ExtensionManifest Version="7.0" '
                   'ExtensionBundleId="com.brelvix.illustrator.cep" '
                   f'ExtensionBundleVersion="{VERSION}">\n</ExtensionManifest>\n')
        z.writestr("index.html", "<!doctype html><title>Brelvix panel</title>\n")
        z.writestr("js/main.js", "console.log('panel');\n")
    return out.getvalue()


PACKAGE = package()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(f"{folder}/requests", "a") as f:
            f.write(self.path + "\n")
        port = self.server.server_address[1]
        if self.path == "/api/v2/config/?key=qbauzlc_jqecrj":
            body = json.dumps({"code": 200, "msg": "ok", "data": {
                "version": VERSION, "zxp": f"http://127.0.0.1:{port}/brelvix.zxp"}}).encode()
        elif self.path == "/brelvix.zxp":
            body = PACKAGE
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = serve_on(preferred, Handler)
write_port(server, port_file)
server.serve_forever()
