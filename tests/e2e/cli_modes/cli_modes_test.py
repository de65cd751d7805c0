"""The real program's --velmo-signin-state and --velmo-signout, run as a child process
in the sandbox (private keyring, the platform's host on loopback)."""

import json
import os
import sys
import time
import unittest

import e2e

SERVICE = "io.velmo.desktop.signin"
ATTRS = {"target": "shared." + SERVICE, "user": "shared"}
TOKEN = "rt-Secret+Token/Value=_~0123456789"
SHORT_TOKEN = "rt-fifteen-byte"  # 15 bytes: breaks the record rules
STATE = "--velmo-signin-state"
SIGNOUT = "--velmo-signout"


def record_text(user_id="u1", token=TOKEN, updated_at=1700000000000):
    return json.dumps({"v": 1, "user_id": user_id, "refresh_token": token, "updated_at": updated_at},
                      separators=(",", ":"))


class Base(unittest.TestCase):
    printed = []  # everything any run printed, checked for tokens at the end

    def setUp(self):
        e2e.secret_clear(ATTRS)
        self.dir = e2e.fresh_dir("signin")

    def run_program(self, *args, timeout=60, **env):
        started = time.monotonic()
        r = e2e.run([e2e.program(), *args], env=e2e.env(VELMO_SIGNIN_DIR=str(self.dir), **env), timeout=timeout)
        r.seconds = time.monotonic() - started
        Base.printed.append(r.stdout + r.stderr)
        return r

    def store(self, text):
        e2e.secret_store(ATTRS, e2e.utf16le(text))

    def stored(self):
        return e2e.secret_lookup(ATTRS)

    def marker(self):
        p = self.dir / "signed-out-at"
        return p.read_text() if p.exists() else None

    def assertLine(self, r, code, stdout="", stderr=""):
        self.assertEqual((r.returncode, r.stdout, r.stderr), (code, stdout, stderr), str(r))

    @classmethod
    def tearDownClass(cls):
        for out in cls.printed:
            for secret in (TOKEN, SHORT_TOKEN):
                assert secret not in out, "a token was printed"


class ModesTest(Base):
    def test_state_reports_a_valid_record_whatever_the_switch(self):
        self.assertLine(self.run_program(STATE), 0, "shared sign-in: signed out\n")
        self.store(record_text())
        self.assertLine(self.run_program(STATE), 0, "shared sign-in: signed in\n")
        self.assertLine(self.run_program(STATE, VELMO_SHARED_SIGNIN="0"), 0, "shared sign-in: signed in\n")
        # Both flags, either order: the state mode, nothing signed out.
        for args in ((STATE, SIGNOUT), (SIGNOUT, STATE)):
            self.assertLine(self.run_program(*args), 0, "shared sign-in: signed in\n")
        self.assertIsNotNone(self.stored())
        self.assertIsNone(self.marker())

    def test_signout_logs_out_deletes_and_raises_the_marker(self):
        self.store(record_text())
        with e2e.start_host(script={"/api/auth/logout": {"status": 200, "json": {}}}) as host:
            before = int(time.time() * 1000)
            r = self.run_program("https://app.velmo.io/x", "y", SIGNOUT, VELMO_SHARED_SIGNIN="0")
            after = int(time.time() * 1000)
            self.assertLine(r, 0, "shared sign-in: signed out (record removed)\n")
            logout = host.requests("/api/auth/logout")
        self.assertEqual(len(logout), 1)
        self.assertEqual(json.loads(logout[0]["body"]), {"everywhere": True, "refreshToken": TOKEN})
        self.assertIsNone(self.stored())
        value = int(self.marker())
        self.assertTrue(before <= value <= after, value)
        self.assertEqual(self.marker(), f"{value}\n")
        self.assertFalse((self.dir / "device.lock").exists())
        self.assertLine(self.run_program(STATE), 0, "shared sign-in: signed out\n")

    def test_signout_without_record_or_host_still_raises_the_marker(self):
        future = int(time.time() * 1000) + 10**9
        (self.dir / "signed-out-at").write_text(f"{future}\n")
        r = self.run_program(SIGNOUT)  # no host listens: the logout fails quietly
        self.assertLine(r, 0, "shared sign-in: signed out (no record)\n")
        self.assertEqual(self.marker(), f"{future + 1}\n")
        self.store(record_text())
        self.assertLine(self.run_program(SIGNOUT), 0, "shared sign-in: signed out (record removed)\n")
        self.assertEqual(self.marker(), f"{future + 2}\n")

    def test_record_breaking_the_rules_is_no_record_and_is_deleted(self):
        self.store(record_text(token=SHORT_TOKEN))
        with e2e.start_host(script={"/api/auth/logout": {"status": 200, "json": {}}}) as host:
            self.assertLine(self.run_program(STATE), 0, "shared sign-in: signed out\n")
            self.assertIsNotNone(self.stored())
            self.assertLine(self.run_program(SIGNOUT), 0, "shared sign-in: signed out (no record)\n")
            self.assertEqual(host.requests("/api/auth/logout"), [])
        self.assertIsNone(self.stored())

    def test_held_lock_is_busy_and_changes_nothing(self):
        self.store(record_text())
        (self.dir / "signed-out-at").write_text("5\n")
        (self.dir / "device.lock").write_text("1\n")  # fresh: live for 20 s
        r = self.run_program(SIGNOUT)
        self.assertLine(r, 2, stderr="shared sign-in: sign-out failed (busy)\n")
        self.assertGreaterEqual(r.seconds, 3.0)
        self.assertIsNotNone(self.stored())
        self.assertEqual(self.marker(), "5\n")

    def test_flags_match_whole_arguments_only(self):
        self.store(record_text())
        for arg in ("--VELMO-SIGNOUT", "--velmo-signout=1", "-velmo-signout", "--velmo-signin-state "):
            # The windowed program starts instead (with no display it ends, or is stopped).
            r = self.run_program(arg, timeout=10, DISPLAY=None)
            self.assertNotIn("shared sign-in:", r.stdout + r.stderr, arg)
        self.assertIsNotNone(self.stored())
        self.assertIsNone(self.marker())


class LockedKeyringTest(Base):
    """A Secret Service that refuses the record: reads as signed out, the sign-out fails."""

    def test_locked_keyring(self):
        self.store(record_text())
        (self.dir / "signed-out-at").write_text("5\n")
        r = e2e.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                     "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                     "array:objpath:/org/freedesktop/secrets/collection/login"], timeout=20)
        self.assertEqual(r.returncode, 0, str(r))
        self.assertLine(self.run_program(STATE), 0, "shared sign-in: signed out\n")
        self.assertLine(self.run_program(SIGNOUT), 2, stderr="shared sign-in: sign-out failed (no-vault)\n")
        self.assertEqual(self.marker(), "5\n")

    def setUp(self):
        self.dir = e2e.fresh_dir("signin")


class NoSecretServiceTest(Base):
    def setUp(self):
        self.dir = e2e.fresh_dir("signin")

    def test_no_secret_service(self):
        self.assertLine(self.run_program(STATE), 0, "shared sign-in: signed out\n")
        self.assertLine(self.run_program(SIGNOUT), 2, stderr="shared sign-in: sign-out failed (no-vault)\n")
        self.assertIsNone(self.marker())
        self.assertFalse((self.dir / "device.lock").exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
