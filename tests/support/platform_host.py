#!/usr/bin/env python3
"""The emulated platform host for end-to-end tests.

Serves fixture pages, collects what the pages report, and answers the sign-in
endpoints with scripted replies. Every request is logged as one JSON line.
This is a test log: it holds headers and bodies, tokens included.

    platform_host.py --state DIR [--fixtures DIR] [--panel FILE] [--script FILE]
                     [--port 443] [--addr 127.0.0.1 ...] [--http [--http-port 80]]
                     [--cert PEM] [--key PEM] [--ready-file FILE]

A script maps a path to a reply, or to a list of replies taken one per
request (the last one repeats):
    {"/api/auth/refresh": {"status": 401, "json": {"error": "expired"}},
     "/api/sso/ticket": [{"delay": 9}, {"hang": true}]}
Reply keys: status, json | body (text), content_type, headers {name: value},
delay (s before the head), body_delay (s between head and body),
hang (accept, never answer), close (drop the connection unanswered),
reset (drop it with a TCP reset).
"""

import argparse
import json
import mimetypes
import os
import secrets
import signal
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SIGNIN_PATHS = ("/api/auth/refresh", "/api/sso/ticket", "/api/sso/client-session", "/api/auth/logout")
PANEL_PATH = "/app/orvanta"


class State:
    """What all connections share: files, the script and per-path counters."""

    def __init__(self, args):
        os.makedirs(args.state, exist_ok=True)
        self.fixtures = os.path.realpath(args.fixtures) if args.fixtures else None
        self.panel = args.panel
        self.script_path = args.script or os.path.join(args.state, "script.json")
        self.reports_path = os.path.join(args.state, "reports.jsonl")
        self.requests_path = os.path.join(args.state, "requests.jsonl")
        self.lock = threading.Lock()
        self.counts = {}
        for p in (self.reports_path, self.requests_path):
            open(p, "a").close()

    def append(self, path, obj):
        line = json.dumps(obj, ensure_ascii=False) + "\n"
        with self.lock, open(path, "a", encoding="utf-8") as f:
            f.write(line)

    def read_script(self):
        # Reread each time so a test may change it while the host runs.
        try:
            with open(self.script_path, encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            return {}
        return json.loads(text) if text.strip() else {}

    def write_script(self, script):
        tmp = self.script_path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(script, f)
        os.replace(tmp, self.script_path)
        with self.lock:
            self.counts.clear()

    def scripted_reply(self, path):
        """The scripted reply for this request of path, or None."""
        entry = self.read_script().get(path)
        if entry is None:
            return None
        with self.lock:
            n = self.counts.get(path, 0)
            self.counts[path] = n + 1
        if isinstance(entry, list):
            if not entry:
                return None
            return entry[min(n, len(entry) - 1)]
        return entry


def default_signin_reply(path, query):
    """Sensible successes; every token differs so tests can follow rotation."""
    if path == "/api/auth/refresh":
        return {"json": {"token": "access-" + secrets.token_hex(12), "refreshToken": "refresh-" + secrets.token_hex(12)}}
    if path == "/api/sso/ticket":
        return {"json": {"ticket": "ticket-" + secrets.token_hex(12)}}
    if path == "/api/sso/client-session":
        return {"json": {"user": {"id": "user-1001"}, "token": "access-" + secrets.token_hex(12),
                         "refreshToken": "refresh-" + secrets.token_hex(12)}}
    if path == "/api/auth/logout":
        return {"json": {"ok": True}}
    if path == "/api/sso/session":
        nxt = query.get("next", [""])[0]
        ticket = query.get("ticket", [""])[0]
        headers = {"Set-Cookie": "vl_session=" + urllib.parse.quote(ticket or "none") + "; Path=/; Secure; SameSite=Lax"}
        if nxt.startswith("/") and not nxt.startswith("//"):
            headers["Location"] = nxt
            return {"status": 302, "headers": headers, "body": ""}
        return {"headers": headers, "content_type": "text/html; charset=utf-8",
                "body": "<!doctype html><title>Signed in</title><p>Signed in.</p>"}
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PlatformHost/1"

    def log_message(self, fmt, *args):  # the requests log says it all
        pass

    def setup(self):
        super().setup()
        self.close_connection = False

    # Every method goes through one door.
    def do_GET(self): self.handle_any()
    def do_POST(self): self.handle_any()
    def do_PUT(self): self.handle_any()
    def do_DELETE(self): self.handle_any()
    def do_HEAD(self): self.handle_any()
    def do_OPTIONS(self): self.handle_any()

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            out = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return out
                out += self.rfile.read(size)
                self.rfile.readline()
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def handle_any(self):
        st: State = self.server.state
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        body = self.read_body()
        text = body.decode("utf-8", errors="replace")
        entry = {"time": time.time(), "scheme": self.server.scheme, "port": self.server.server_address[1],
                 "method": self.command, "path": path, "query": url.query, "args": query,
                 "headers": {k.lower(): v for k, v in self.headers.items()}, "body": text}
        try:
            entry["json"] = json.loads(text) if text else None
        except ValueError:
            pass
        st.append(st.requests_path, entry)

        if self.command == "OPTIONS":
            return self.send_reply({"status": 204, "body": ""})
        if path == "/__report" and self.command == "POST":
            try:
                data = json.loads(text)
            except ValueError:
                data = {"unparsed": text}
            st.append(st.reports_path, {"time": entry["time"], "origin": self.headers.get("Origin"),
                                        "referer": self.headers.get("Referer"), "host": self.headers.get("Host"),
                                        "data": data})
            return self.send_reply({"json": {"ok": True}})
        if path == "/__reports":
            with open(st.reports_path, encoding="utf-8") as f:
                items = [json.loads(line) for line in f if line.strip()]
            return self.send_reply({"json": items})
        if path == "/__script":
            if self.command == "POST":
                st.write_script(json.loads(text or "{}"))
            return self.send_reply({"json": st.read_script()})

        reply = st.scripted_reply(path)
        if reply is None and (path in SIGNIN_PATHS or path == "/api/sso/session"):
            reply = default_signin_reply(path, query)
        if reply is None:
            reply = self.file_reply(st, path, self.headers.get("Host", ""))
        self.send_reply(reply)

    def file_reply(self, st, path, host):
        if path == PANEL_PATH and st.panel:
            return self.read_file(st.panel)
        if not st.fixtures:
            return not_found()
        rel = urllib.parse.unquote(path).lstrip("/")
        host = host.split(":")[0].lower()
        # A page for one host only wins over the shared one.
        bases = [os.path.join(st.fixtures, "_hosts", host), st.fixtures] if host else [st.fixtures]
        for base in bases:
            cand = os.path.realpath(os.path.join(base, rel))
            if cand != st.fixtures and not cand.startswith(st.fixtures + os.sep):
                return not_found()
            for c in (cand, cand + ".html", os.path.join(cand, "index.html")):
                if os.path.isfile(c):
                    return self.read_file(c)
        return not_found()

    @staticmethod
    def read_file(p):
        ctype = mimetypes.guess_type(p)[0] or "text/html"
        if ctype.startswith("text/") or ctype in ("application/javascript", "application/json"):
            ctype += "; charset=utf-8"
        with open(p, "rb") as f:
            return {"raw": f.read(), "content_type": ctype}

    def send_reply(self, reply):
        if reply.get("delay"):
            time.sleep(float(reply["delay"]))
        if reply.get("hang"):
            while True:
                time.sleep(3600)
        if reply.get("close") or reply.get("reset"):
            if reply.get("reset"):
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            self.connection.close()
            return
        status = int(reply.get("status", 200))
        if "raw" in reply:
            payload = reply["raw"]
            ctype = reply.get("content_type", "application/octet-stream")
        elif "json" in reply:
            payload = json.dumps(reply["json"]).encode()
            ctype = reply.get("content_type", "application/json")
        else:
            payload = str(reply.get("body", "")).encode()
            ctype = reply.get("content_type", "text/plain; charset=utf-8")
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Headers", "*")
        self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
        for k, v in (reply.get("headers") or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.flush()
        if reply.get("body_delay"):
            time.sleep(float(reply["body_delay"]))
        if self.command != "HEAD":
            self.wfile.write(payload)
        self.wfile.flush()


def not_found():
    return {"status": 404, "body": "not found\n"}


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, addr, state, tls):
        self.state = state
        self.tls = tls
        self.scheme = "https" if tls else "http"
        super().__init__(addr, Handler)

    def finish_request(self, request, client_address):
        # The handshake runs in the connection's own thread, so a client that
        # never completes one blocks nobody else.
        if self.tls:
            try:
                request.settimeout(30)
                request = self.tls.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError):
                return
        try:
            super().finish_request(request, client_address)
        except (ConnectionError, ssl.SSLError, OSError):
            pass

    def handle_error(self, request, client_address):
        pass


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--state", required=True, help="folder for reports.jsonl, requests.jsonl and script.json")
    ap.add_argument("--fixtures", help="folder of pages served by path")
    ap.add_argument("--panel", help="file served at " + PANEL_PATH)
    ap.add_argument("--script", help="script file (default STATE/script.json)")
    ap.add_argument("--port", type=int, default=443)
    ap.add_argument("--addr", action="append", help="address to listen on (repeatable; default 127.0.0.1)")
    ap.add_argument("--http", action="store_true", help="also serve plain HTTP")
    ap.add_argument("--http-port", type=int, default=80)
    ap.add_argument("--cert", default=os.environ.get("SANDBOX_LEAF_CERT"))
    ap.add_argument("--key", default=os.environ.get("SANDBOX_LEAF_KEY"))
    ap.add_argument("--ready-file", help="written once every listener is up")
    args = ap.parse_args()
    if not args.cert or not args.key:
        ap.error("--cert and --key are needed (or SANDBOX_LEAF_CERT / SANDBOX_LEAF_KEY)")

    state = State(args)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    tls.set_alpn_protocols(["http/1.1"])

    servers = []
    for addr in args.addr or ["127.0.0.1"]:
        servers.append(Server((addr, args.port), state, tls))
        if args.http:
            servers.append(Server((addr, args.http_port), state, None))
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()

    listening = " ".join(f"{s.scheme}://{s.server_address[0]}:{s.server_address[1]}" for s in servers)
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(listening + "\n")
        os.replace(tmp, args.ready_file)
    print("platform-host ready " + listening, flush=True)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(1):
        pass
    for s in servers:
        s.server_close()


if __name__ == "__main__":
    main()
