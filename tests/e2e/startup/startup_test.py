"""The real program's start-up in the sandbox: window "main" on the panel address, the
page globals, the start-up hand-off, the window's title and state under a window manager."""

import json
import re
import subprocess
import unittest
from pathlib import Path

import e2e

PAGES = Path(__file__).resolve().parent / "pages"
PANEL = "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2"
SERVICE = "io.velmo.desktop.signin"
ATTRS = {"target": "shared." + SERVICE, "user": "shared"}
TOKEN = "rt-Start+Up/Token=_~0123456789"


def signin_lines(text):
    return [line for line in text.splitlines() if line.startswith("[velmo-signin] ")]


def xprop(*args):
    return subprocess.run(["xprop", *args], capture_output=True, text=True, timeout=10).stdout


def main_window_id(title):
    """The X window of the client whose name is title, once the window manager lists it."""
    def find():
        clients = re.findall(r"0x[0-9a-f]+", xprop("-root", "_NET_CLIENT_LIST"))
        for wid in clients:
            if f'"{title}"' in xprop("-id", wid, "_NET_WM_NAME"):
                return wid
        return None
    return e2e.wait_for(find, timeout=30, what=f"a window titled {title!r}")


class Base(unittest.TestCase):
    def setUp(self):
        e2e.secret_clear(ATTRS)
        self.dir = e2e.fresh_dir("signin")
        # A window manager, so that "maximized" means something on this display.
        self.wm = e2e.spawn(["openbox", "--sm-disable"])

    def tearDown(self):
        self.wm.stop()

    def start(self, host, *args, **env):
        env.setdefault("VELMO_SIGNIN_DIR", str(self.dir))
        env.setdefault("LANGUAGE", None)
        env.setdefault("LC_ALL", None)
        env.setdefault("LC_MESSAGES", None)
        return e2e.spawn([e2e.program(), *args], env=e2e.env(**env))


class SigninOff(Base):
    def test_opens_main_on_the_panel_address(self):
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html") as host:
            with self.start(host, VELMO_SHARED_SIGNIN="0", LANG="en_US.UTF-8") as app:
                seen = host.wait_report(lambda d: d.get("kind") == "panel", timeout=60)
                self.assertEqual(seen["href"], PANEL)
                self.assertEqual(seen["panel"], PANEL)
                self.assertEqual(seen["lang"], "")  # no installer record on this system
                self.assertTrue(seen["shell"], "the page API is in the page")
                calls = host.wait_report(lambda d: d.get("kind") == "calls", timeout=30)
                self.assertEqual(calls["name"], {"ok": "Velmo-orvanta"})
                self.assertEqual(calls["version"], {"ok": "1.0.0"})
                # Not granted: refused by the check, naming the command.
                self.assertIn("plugin:window|set_size", calls["setSize"]["err"])
                self.assertIn("not allowed", calls["setSize"]["err"])
                # The program's own page passes the check and the own-page gate.
                self.assertEqual(calls["ready"], {"ok": None})
                # Granted, then found by no handler.
                self.assertIn("pavo_devtools", calls["devtools"]["err"])
                self.assertIn("not found", calls["devtools"]["err"])

                wid = main_window_id("Orvanta")
                state = e2e.wait_for(lambda: "MAXIMIZED_HORZ" in (s := xprop("-id", wid, "_NET_WM_STATE")) and s,
                                     timeout=20, what="a maximized window")
                self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", state)
                hints = xprop("-id", wid, "WM_NORMAL_HINTS")
                self.assertRegex(hints, r"minimum size: 480 by 360")
                # Kept in the test's build folder for a person to look at.
                e2e.screenshot(Path.cwd() / "startup-main.png")

                # Nothing asked the sign-in endpoints: the hand-off did not run.
                self.assertEqual([r["path"] for r in host.requests() if r["path"].startswith("/api/")], [])
                result = app.stop()
        self.assertEqual(signin_lines(result.stderr), ["[velmo-signin] start: off"])

    def test_persian_title_and_command_line_address(self):
        typed = "https://APP.velmo.io:443/app/orvanta?standalone=1&sv=2"
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html") as host:
            with self.start(host, typed, VELMO_SHARED_SIGNIN="0", LANG="fa_IR.UTF-8"):
                seen = host.wait_report(lambda d: d.get("kind") == "panel", timeout=60)
                # The override is kept as typed for the page; the web view loads it normalised.
                self.assertEqual(seen["panel"], typed)
                self.assertEqual(seen["href"], "https://app.velmo.io/app/orvanta?standalone=1&sv=2")
                main_window_id("اروانتا")


class Handoff(Base):
    def test_valid_record_starts_at_the_handoff_address(self):
        record = json.dumps({"v": 1, "user_id": "u1", "refresh_token": TOKEN, "updated_at": 1700000000000},
                            separators=(",", ":"))
        e2e.secret_store(ATTRS, e2e.utf16le(record))
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html") as host:
            with self.start(host, LANG="en_US.UTF-8") as app:
                seen = host.wait_report(lambda d: d.get("kind") == "panel", timeout=60)
                pages = [r for r in host.requests(method="GET") if not r["path"].startswith("/__")]
                self.assertEqual(pages[0]["path"], "/api/sso/session")
                minted = json.loads(host.requests(path="/api/sso/ticket")[0]["body"] or "{}")
                self.assertEqual(minted, {"panel": "pavo-desktop"})
                self.assertEqual(pages[0]["args"]["next"], ["/app/orvanta?standalone=1&sv=1.0.0.2"])
                # The hand-off page sent the window on to the panel, signed in.
                self.assertEqual(seen["href"], PANEL)
                self.assertEqual(seen["panel"], PANEL)
                self.assertIn("vl_session=" + pages[0]["args"]["ticket"][0], seen["cookie"])
                result = app.stop()
        self.assertEqual(signin_lines(result.stderr), ["[velmo-signin] start: shared session → ticket hand-off"])
        # The rotated record replaced the old one and no token was printed.
        stored = e2e.secret_lookup(ATTRS).decode("utf-16-le")
        self.assertNotIn(TOKEN, stored)
        for secret in (TOKEN, json.loads(stored)["refresh_token"], pages[0]["args"]["ticket"][0]):
            self.assertNotIn(secret, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
