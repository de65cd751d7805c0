#!/usr/bin/env python3
"""The application host's sign-in endpoints, emulated over HTTPS on loopback.

host.py --cert C --key K --port P --script S --log L --ready R

script: a JSON object mapping a path to a list of replies; the n-th request to that path
gets the n-th reply, the last one repeats. A path with no entry gets 404.
A reply: {"status": 200, "json": <value>} or {"status": 200, "body": "<raw text>"}, and:
  "head_delay": seconds to wait before the reply head
  "hang": true        accept and read the request, never answer
  "body_hang": true   send the head (with a Content-Length), never the body
log: one JSON line per request, written before its reply:
  {"path": ..., "method": ..., "headers": {lower-case name: value}, "body": raw text}
ready: the bound port, written once the server listens.
Standard library only.
"""
import argparse
import http.server
import json
import os
import ssl
import threading
import time


def main():
    ap = argparse.ArgumentParser()
    for name in ("cert", "key", "script", "log", "ready"):
        ap.add_argument("--" + name, required=True)
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()

    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    counts = {}
    lock = threading.Lock()
    log = open(args.log, "a", encoding="utf-8")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode("utf-8", "replace")
            with lock:
                n = counts.get(self.path, 0)
                counts[self.path] = n + 1
                entry = {
                    "path": self.path,
                    "method": self.command,
                    "headers": {k.lower(): v for k, v in self.headers.items()},
                    "body": body,
                }
                log.write(json.dumps(entry) + "\n")
                log.flush()
            replies = script.get(self.path)
            reply = replies[min(n, len(replies) - 1)] if replies else {"status": 404, "body": ""}
            if reply.get("hang"):
                time.sleep(3600)
                return
            time.sleep(reply.get("head_delay", 0))
            if "json" in reply:
                data = json.dumps(reply["json"]).encode()
            else:
                data = reply.get("body", "").encode()
            self.send_response(reply.get("status", 200))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.flush()
            if reply.get("body_hang"):
                time.sleep(3600)
                return
            self.wfile.write(data)

        do_GET = do_POST

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = args.ready + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.ready)
    server.serve_forever()


if __name__ == "__main__":
    main()
