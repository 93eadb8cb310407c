"""The loopback servers of the whole-program tests: where they listen, and how
they tell the test their port."""
import errno
import os
import random
from http.server import ThreadingHTTPServer

# Below the system's range for ports of its own choosing (32768-60999 here), so
# that no other program's connection takes a port a test asks for by chance.
FREE_RANGE = range(20000, 32000)


def serve_on(preferred, handler):
    """A server on 127.0.0.1: on PREFERRED, else on a free port of FREE_RANGE,
    else on one the system chooses. A variant of the program is built for the
    port, so keeping it saves a rebuild; a port in use only costs one."""
    candidates = [preferred] if preferred else []
    candidates += random.sample(FREE_RANGE, 20) + [0]
    for port in candidates:
        try:
            return ThreadingHTTPServer(("127.0.0.1", port), handler)
        except OSError as e:
            if e.errno != errno.EADDRINUSE:
                raise
    raise OSError(errno.EADDRINUSE, "no free port on 127.0.0.1")


def write_port(server, port_file):
    """Writes the port whole, so that a reader never sees half of it."""
    with open(port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".part", port_file)
