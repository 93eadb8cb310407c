#!/usr/bin/env python3
"""A TLS front for test servers that cannot speak TLS themselves.

The Windows tests run under Wine without OpenSSL, so their loopback servers
speak plain HTTP; this front, started on the Linux side by scripts/wine-run,
makes the test certificates (a test CA and a server certificate for
127.0.0.1, with the openssl tool) and then serves a control port. A client
sends a port number and a line feed; the front answers with a new port whose
TLS connections it forwards, decrypted, to the client's port, for as long as
the control connection stays open.

  tls_front.py CERT_DIR READY_FILE   (READY_FILE receives the control port)
"""
import asyncio
import os
import ssl
import subprocess
import sys

OPENSSL_CONFIG = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = Brelvix Test CA
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[leaf_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
authorityKeyIdentifier = keyid
"""


def make_certificates(d):
    def p(name):
        return os.path.join(d, name)

    with open(p("openssl.cnf"), "w") as f:
        f.write(OPENSSL_CONFIG)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda args: subprocess.run(["openssl", *args], check=True, capture_output=True,
                                     stdin=subprocess.DEVNULL)
    run(["req", "-x509", "-new", *ec, "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2",
         "-config", p("openssl.cnf"), "-extensions", "ca_ext", "-subj", "/CN=Brelvix Test CA"])
    run(["req", "-new", *ec, "-keyout", p("server.key"), "-out", p("server.csr"),
         "-config", p("openssl.cnf"), "-subj", "/CN=127.0.0.1"])
    run(["x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
         "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("openssl.cnf"),
         "-extensions", "leaf_ext"])


async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, ssl.SSLError):
        pass
    finally:
        writer.close()


def forwarder(target):
    async def serve(tls_reader, tls_writer):
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            tls_writer.close()
            return
        await asyncio.gather(pipe(tls_reader, writer), pipe(reader, tls_writer))
    return serve


async def control(context, reader, writer):
    line = await reader.readline()
    try:
        target = int(line)
    except ValueError:
        writer.close()
        return
    server = await asyncio.start_server(forwarder(target), "127.0.0.1", 0, ssl=context)
    writer.write(b"%d\n" % server.sockets[0].getsockname()[1])
    await writer.drain()
    await reader.read()  # until the client lets go
    server.close()
    writer.close()


async def main(cert_dir, ready_file):
    make_certificates(cert_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(cert_dir, "server.pem"), os.path.join(cert_dir, "server.key"))
    server = await asyncio.start_server(lambda r, w: control(context, r, w), "127.0.0.1", 0)
    with open(ready_file + ".tmp", "w") as f:
        f.write("%d\n" % server.sockets[0].getsockname()[1])
    os.rename(ready_file + ".tmp", ready_file)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], sys.argv[2]))
