"""Loopback ports for the servers.

ports.py find COUNT      print the first of COUNT free ports in a row
ports.py await PORT...   return once all of them accept connections
"""

import os
import socket
import sys
import time

HOST = "127.0.0.1"
# Below the ports that the system hands out, so that no client takes one before its server does.
CANDIDATES = range(20000, 32000)
PATIENCE_SECONDS = 30


def is_free(port):
    try:
        for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
            with socket.socket(type=kind) as probe:
                probe.bind((HOST, port))
    except OSError:
        return False
    return True


def is_listening(port):
    with socket.socket() as probe:
        return probe.connect_ex((HOST, port)) == 0


def find(count):
    blocks = CANDIDATES[::count]
    # Starts that run at the same moment have different ids, so they look in different places.
    for attempt in range(len(blocks)):
        first = blocks[(os.getpid() + attempt) % len(blocks)]
        if all(map(is_free, range(first, first + count))):
            print(first)
            return
    sys.exit("no free ports")


def wait_for(*ports):
    deadline = time.monotonic() + PATIENCE_SECONDS
    for port in ports:
        while not is_listening(port):
            if time.monotonic() > deadline:
                sys.exit(f"nothing listens on port {port}")
            time.sleep(0.02)


if __name__ == "__main__":
    {"find": find, "await": wait_for}[sys.argv[1]](*map(int, sys.argv[2:]))
