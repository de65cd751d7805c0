#!/usr/bin/env python3
"""A host that answers every request with one fault, over raw TLS on loopback.

faulty_host.py --cert C --key K --ready R --log L FAULT...

Listens on a port of 127.0.0.1 for each FAULT and writes {FAULT: port, ...} to R once all of
them listen. Each connection reads one request (its head and Content-Length body), then acts
out the fault of its port. When that is over (the client went away, or the fault ran its
course) one JSON line goes to L:
  {"fault": FAULT, "sent": reply bytes the connection took, "seconds": since the request}
Every reply body but "brackets" would be a sound refresh reply if its fault were ignored.

  sound         a sound reply
  reset         reset the connection (TCP RST)
  close         close the connection (TLS close_notify, then FIN) without a reply
  no-head       send nothing and wait for the client to go
  endless-head  a status line, then a header line every 0.2 s, for ever
  trickle       a head, then the body one byte every 0.1 s: 12 s in all
  huge          a head, then a body of 200 MB (the reply, padded)
  brackets      a head, then 200 MB of "["
  deep          a body holding an array nested 100,000 deep
  bad-utf8      a body with an invalid UTF-8 sequence in a string
  nul-after     a sound body, then a NUL and garbage
  nul-inside    a NUL inside a string of the body
Standard library only.
"""
import argparse
import json
import os
import socket
import ssl
import struct
import threading
import time

SOUND = b'{"token":"a","refreshToken":"r"}'
HUGE = 200 * 1000 * 1000
CHUNK = 64 * 1024


def head(length):
    return ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            "Content-Length: %d\r\n\r\n" % length).encode()


def read_request(tls):
    data = b""
    while b"\r\n\r\n" not in data:
        more = tls.recv(65536)
        if not more:
            raise ConnectionError("request cut short")
        data += more
    top, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in top.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        more = tls.recv(65536)
        if not more:
            raise ConnectionError("request cut short")
        body += more


class Sender:
    def __init__(self, tls):
        self.tls = tls
        self.sent = 0

    def send(self, data):
        self.tls.sendall(data)
        self.sent += len(data)

    def stream(self, byte, count):
        block = byte * CHUNK
        while count > 0:
            n = min(count, CHUNK)
            self.send(block[:n])
            count -= n

    def until_gone(self):
        try:
            while self.tls.recv(1):
                pass
        except (OSError, ssl.SSLError):
            pass


def act(fault, tls, out):
    if fault == "reset":  # closed by the caller: at once, with the linger of 0
        tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        return
    if fault == "close":
        tls.settimeout(2)
        tls.unwrap()
        return
    if fault == "sound":
        out.send(head(len(SOUND)) + SOUND)
    elif fault == "no-head":
        out.until_gone()
    elif fault == "endless-head":
        out.send(b"HTTP/1.1 200 OK\r\n")
        while True:
            time.sleep(0.2)
            out.send(b"X-Wait: 1\r\n")
    elif fault == "trickle":
        body = b" " * (120 - len(SOUND)) + SOUND
        out.send(head(len(body)))
        for i in range(len(body)):
            time.sleep(0.1)
            out.send(body[i:i + 1])
    elif fault == "huge":
        start, end = SOUND[:-1] + b',"pad":"', b'"}'
        out.send(head(HUGE) + start)
        out.stream(b"x", HUGE - len(start) - len(end))
        out.send(end)
    elif fault == "brackets":
        out.send(head(HUGE))
        out.stream(b"[", HUGE)
    elif fault == "deep":
        body = SOUND[:-1] + b',"deep":' + b"[" * 100000 + b"]" * 100000 + b"}"
        out.send(head(len(body)) + body)
    elif fault == "bad-utf8":
        body = SOUND[:-1] + b',"note":"\xc3\x28"}'
        out.send(head(len(body)) + body)
    elif fault == "nul-after":
        body = SOUND + b"\0{garbage"
        out.send(head(len(body)) + body)
    elif fault == "nul-inside":
        body = b'{"token":"a\0b","refreshToken":"r"}'
        out.send(head(len(body)) + body)
    else:
        raise ValueError(fault)
    out.until_gone()


def main():
    ap = argparse.ArgumentParser()
    for name in ("cert", "key", "ready", "log"):
        ap.add_argument("--" + name, required=True)
    ap.add_argument("faults", nargs="+")
    args = ap.parse_args()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    log = open(args.log, "a", encoding="utf-8")
    lock = threading.Lock()

    def serve(fault, raw):
        t0 = None
        out = None
        tls = raw
        try:
            tls = ctx.wrap_socket(raw, server_side=True)
            read_request(tls)
            t0 = time.monotonic()
            out = Sender(tls)
            act(fault, tls, out)
        except (OSError, ssl.SSLError, ConnectionError):
            pass
        finally:
            tls.close()
            if t0 is not None:
                entry = {"fault": fault, "sent": out.sent, "seconds": round(time.monotonic() - t0, 3)}
                with lock:
                    log.write(json.dumps(entry) + "\n")
                    log.flush()

    def accept_loop(fault, listener):
        while True:
            raw, _ = listener.accept()
            threading.Thread(target=serve, args=(fault, raw), daemon=True).start()

    ports = {}
    for fault in args.faults:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        ports[fault] = listener.getsockname()[1]
        threading.Thread(target=accept_loop, args=(fault, listener), daemon=True).start()
    tmp = args.ready + ".tmp"
    with open(tmp, "w") as f:
        json.dump(ports, f)
    os.rename(tmp, args.ready)
    # Ends with the test that started it, however that ended.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)


if __name__ == "__main__":
    main()
