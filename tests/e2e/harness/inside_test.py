"""Inside one sandbox: names, trust, private folders, keyring, display and the platform host."""

import json
import os
import socket
import stat
import subprocess
import threading
import time
import unittest
from pathlib import Path

import e2e

PAGES = Path(__file__).resolve().parent / "pages"
# Set for this test by its CMakeLists: extra names must work like the built-in ones.
EXTRA = os.environ.get("SANDBOX_HOSTS", "").split()
NAMES = ["app.velmo.io", "dorvik.velmo.io", "velmo.io", "www.velmo.io", "deep.sub.velmo.io",
         "other.example", "evil.example"] + EXTRA


class SandboxTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html")

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()

    def test_names_resolve_to_loopback_and_nothing_else_resolves(self):
        self.assertTrue(EXTRA, "SANDBOX_HOSTS should be set for this test")
        for name in NAMES:
            with self.subTest(name=name):
                self.assertEqual(socket.gethostbyname(name), "127.0.0.1")
        with self.assertRaises(OSError):
            socket.gethostbyname("outside.velmo-test.invalid")

    def test_loopback_has_the_second_address(self):
        out = subprocess.run(["ip", "-4", "-o", "addr", "show", "dev", "lo"], capture_output=True, text=True).stdout
        self.assertIn("127.0.0.1/8", out)
        self.assertIn("127.0.0.2/8", out)

    def test_curl_trusts_the_test_ca_for_every_name(self):
        r = e2e.run(["curl", "-sS", "--fail", "https://app.velmo.io/__reports"], timeout=20)
        self.assertEqual(r.returncode, 0, str(r))
        self.assertIsInstance(json.loads(r.stdout), list)
        for name in NAMES:
            with self.subTest(name=name):
                r = e2e.run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", f"https://{name}/hello.txt"], timeout=20)
                self.assertEqual((r.returncode, r.stdout), (0, "200"), str(r))

    def test_a_name_outside_the_leaf_is_refused(self):
        # A name the leaf does not carry is refused: the identity check is real.
        r = e2e.run(["curl", "-sS", "--resolve", "nowhere.invalid:443:127.0.0.1", "https://nowhere.invalid/"], timeout=20)
        self.assertEqual(r.returncode, 60, str(r))

    def test_system_bundle_holds_the_test_ca(self):
        ca = Path(os.environ["SANDBOX_CA_CERT"]).read_text()
        self.assertIn(ca.strip(), Path("/etc/ssl/certs/ca-certificates.crt").read_text())

    def test_private_folders(self):
        root = Path(os.environ["SANDBOX_DIR"])
        for var in ("HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "TMPDIR"):
            with self.subTest(var=var):
                p = Path(os.environ[var])
                self.assertTrue(p.is_dir())
                self.assertEqual(p.parent, root)
        self.assertEqual(stat.S_IMODE(os.stat(os.environ["XDG_RUNTIME_DIR"]).st_mode), 0o700)
        self.assertEqual(os.environ.get("NO_AT_BRIDGE"), "1")

    def test_secret_service_keeps_exact_bytes(self):
        attrs = {"target": "e2e.selftest", "user": "u1"}
        blob = e2e.utf16le('{"v":1,"user_id":"ü"}') + b"\x00\xff"
        e2e.secret_store(attrs, blob)
        self.assertEqual(e2e.secret_lookup(attrs), blob)
        self.assertEqual(e2e.secret_count(attrs), 1)
        e2e.secret_clear(attrs)
        self.assertIsNone(e2e.secret_lookup(attrs))
        self.assertEqual(e2e.secret_count(attrs), 0)

    def test_display_and_screenshot(self):
        self.assertEqual(e2e.run(["xdpyinfo"], timeout=20).returncode, 0)
        png = e2e.screenshot(e2e.fresh_dir("shot") / "root.png")
        head = png.read_bytes()[:24]
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual((int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")), (1280, 1024))


class HostTest(unittest.TestCase):
    """The platform host against a real HTTPS client."""

    def setUp(self):
        self.host = e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html", http=True)
        self.addCleanup(self.host.stop)

    def test_fixture_paths(self):
        cases = [
            ("app.velmo.io", "/app/orvanta?standalone=1&sv=1.0.0.2", 200, "panel fixture"),
            ("app.velmo.io", "/hello.txt", 200, "hello from the fixtures"),
            ("app.velmo.io", "/", 200, "shared index"),
            ("other.example", "/", 200, "other.example index"),
            ("other.example", "/hello.txt", 200, "hello from the fixtures"),
            ("app.velmo.io", "/missing.html", 404, "not found"),
            ("app.velmo.io", "/_hosts/../../harness/inside_test.py", 404, "not found"),
            ("app.velmo.io", "/%2e%2e/inside_test.py", 404, "not found"),
        ]
        for host, path, status, text in cases:
            with self.subTest(host=host, path=path):
                got, _, body = e2e.fetch(self.host.url(path, host))
                self.assertEqual(got, status)
                self.assertIn(text, body.decode())

    def test_default_signin_replies(self):
        s, _, b = e2e.fetch(self.host.url("/api/auth/refresh"), "POST", {"refreshToken": "r" * 20})
        body = json.loads(b)
        self.assertEqual(s, 200)
        self.assertIsInstance(body["token"], str)
        self.assertGreaterEqual(len(body["refreshToken"]), 16)
        s, _, b = e2e.fetch(self.host.url("/api/sso/ticket"), "POST", {"panel": "x"})
        self.assertGreaterEqual(len(json.loads(b)["ticket"]), 16)
        s, _, b = e2e.fetch(self.host.url("/api/sso/client-session"), "POST", {"ticket": "t" * 16})
        body = json.loads(b)
        self.assertTrue(body["user"]["id"])
        self.assertIsInstance(body["token"], str)
        self.assertIsInstance(body["refreshToken"], str)
        self.assertEqual(e2e.fetch(self.host.url("/api/auth/logout"), "POST", {"everywhere": True})[0], 200)

    def test_handoff_page_redirects_to_next_with_a_cookie(self):
        r = e2e.run(["curl", "-sS", "-i", self.host.url("/api/sso/session?ticket=abc&next=%2Fapp%2Forvanta%3Fa%3D1")], timeout=20)
        head = r.stdout.lower()
        self.assertIn("302", head.splitlines()[0])
        self.assertIn("location: /app/orvanta?a=1", head)
        self.assertIn("set-cookie: vl_session=abc", head)

    def test_scripted_replies(self):
        self.host.set_script({
            "/api/auth/refresh": {"status": 401, "json": {"error": "expired"}},
            "/api/sso/ticket": {"status": 200, "body": "not json", "content_type": "text/html"},
            "/api/sso/client-session": [{"status": 500}, {"json": {"user": {"id": ""}}}],
            "/app/orvanta": {"status": 503, "body": "down"},
        })
        cases = [
            ("/api/auth/refresh", 401, '{"error": "expired"}', "application/json"),
            ("/api/sso/ticket", 200, "not json", "text/html"),
            ("/api/sso/client-session", 500, "", None),
            ("/api/sso/client-session", 200, '{"user": {"id": ""}}', None),
            ("/api/sso/client-session", 200, '{"user": {"id": ""}}', None),  # the last one repeats
            ("/app/orvanta", 503, "down", None),
        ]
        for path, status, body, ctype in cases:
            with self.subTest(path=path, status=status):
                s, h, b = e2e.fetch(self.host.url(path), "POST", {})
                self.assertEqual((s, b.decode()), (status, body))
                if ctype:
                    self.assertEqual(h["Content-Type"], ctype)
        # Changing the script restarts the lists.
        self.host.set_script({"/api/sso/client-session": [{"status": 403}, {"status": 200}]})
        self.assertEqual(e2e.fetch(self.host.url("/api/sso/client-session"), "POST", {})[0], 403)

    def test_broken_connections(self):
        self.host.set_script({"/closed": {"close": True}, "/reset": {"reset": True}, "/hang": {"hang": True}})
        cases = [("/closed", 52), ("/reset", 56), ("/hang", 28)]
        for path, curl_rc in cases:
            with self.subTest(path=path):
                r = e2e.run(["curl", "-sS", "-m", "2", self.host.url(path)], timeout=20)
                self.assertEqual(r.returncode, curl_rc, str(r))

    def test_a_hanging_reply_blocks_no_other(self):
        self.host.set_script({"/hang": {"hang": True}})
        hung = e2e.spawn(["curl", "-sS", self.host.url("/hang")])
        self.addCleanup(hung.stop)
        self.host.wait_request(lambda r: r["path"] == "/hang")
        # Also a client that never finishes its TLS handshake.
        raw = socket.create_connection(("127.0.0.1", 443))
        self.addCleanup(raw.close)
        self.assertEqual(e2e.fetch(self.host.url("/hello.txt"), timeout=5)[0], 200)
        self.assertTrue(hung.alive())

    def test_delays(self):
        self.host.set_script({"/slow": {"delay": 0.6}, "/slow-body": {"body_delay": 0.6, "body": "late"}})
        for path in ("/slow", "/slow-body"):
            with self.subTest(path=path):
                t0 = time.monotonic()
                s, _, _ = e2e.fetch(self.host.url(path))
                self.assertEqual(s, 200)
                self.assertGreaterEqual(time.monotonic() - t0, 0.6)

    def test_requests_log_and_reports(self):
        e2e.fetch(self.host.url("/api/sso/ticket?x=1"), "POST", {"panel": "pavo-desktop"},
                  headers={"Authorization": "Bearer abc", "User-Agent": "probe/1"})
        req = self.host.requests("/api/sso/ticket")[-1]
        self.assertEqual((req["method"], req["query"], req["args"]), ("POST", "x=1", {"x": ["1"]}))
        self.assertEqual(req["headers"]["authorization"], "Bearer abc")
        self.assertEqual(req["headers"]["user-agent"], "probe/1")
        self.assertEqual(req["json"], {"panel": "pavo-desktop"})
        self.assertEqual(req["scheme"], "https")

        e2e.fetch(self.host.url("/__report"), "POST", {"kind": "a", "n": 1}, headers={"Origin": "https://other.example"})
        e2e.fetch(self.host.url("/__report"), "POST", {"kind": "b"})
        self.assertEqual(self.host.wait_report(lambda d: d["kind"] == "b", timeout=5), {"kind": "b"})
        self.assertEqual(self.host.reports(), [{"kind": "a", "n": 1}, {"kind": "b"}])
        self.assertEqual(self.host.reports(raw=True)[0]["origin"], "https://other.example")
        self.assertEqual(json.loads(e2e.fetch(self.host.url("/__reports"))[2])[1]["data"], {"kind": "b"})
        with self.assertRaises(AssertionError):
            self.host.wait_report(lambda d: d["kind"] == "a", timeout=0.3, since=1)

    def test_plain_http_when_asked(self):
        r = e2e.run(["curl", "-sS", "http://velmo.io/hello.txt"], timeout=20)
        self.assertEqual(r.stdout.strip(), "hello from the fixtures")
        self.assertEqual(self.host.requests("/hello.txt")[-1]["scheme"], "http")


class ProcessTest(unittest.TestCase):
    def test_run_gives_output_and_kills_on_timeout(self):
        r = e2e.run(["sh", "-c", "echo out; echo err >&2; exit 3"])
        self.assertEqual((r.returncode, r.stdout, r.stderr, r.timed_out), (3, "out\n", "err\n", False))
        r = e2e.run(["sh", "-c", "echo started; sleep 60"], timeout=0.5)
        self.assertTrue(r.timed_out)
        self.assertIsNone(r.returncode)
        self.assertEqual(r.stdout, "started\n")

    def test_spawn_stop_ends_its_children(self):
        cwd = e2e.fresh_dir("cwd")
        p = e2e.spawn(["sh", "-c", "sleep 60 & echo $! > child; echo up >&2; wait"], cwd=cwd)
        p.wait_stderr("up")
        child = int((cwd / "child").read_text())
        res = p.stop()
        self.assertEqual(res.stderr, "up\n")
        self.assertFalse(p.alive())
        e2e.wait_for(lambda: gone(child), 5, what="the child to end")


def gone(pid: int) -> bool:
    try:
        return Path(f"/proc/{pid}/stat").read_text().split(") ")[1][0] == "Z"
    except (FileNotFoundError, IndexError):
        return True

if __name__ == "__main__":
    unittest.main(verbosity=2)
