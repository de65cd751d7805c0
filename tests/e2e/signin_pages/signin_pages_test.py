"""The sign-in page commands and the sign-out watcher in the real program, in the sandbox:
a panel fixture calls the commands through the page API and reports each load (its address
and the cookies it found) to the emulated host."""

import time
import unittest
from pathlib import Path

import e2e

PAGES = Path(__file__).resolve().parent / "pages"
PANEL = "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2"
OVERRIDE = "https://app.velmo.io/app/orvanta?standalone=1&from=cli"
ATTRS = {"target": "shared.io.velmo.desktop.signin", "user": "shared"}
WATCH_LINE = "[velmo-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall"
HERE_LINE = "[velmo-signin] forget: this app clears its cookies now"


def loads(host):
    return [d for d in host.reports() if d.get("kind") == "load"]


class Base(unittest.TestCase):
    def setUp(self):
        e2e.secret_clear(ATTRS)
        self.dir = e2e.fresh_dir("signin")

    def start(self, *args, **env):
        env.setdefault("VELMO_SIGNIN_DIR", str(self.dir))
        return e2e.spawn([e2e.program(), *args], env=e2e.env(**env))

    def write_marker(self, value):
        (self.dir / "signed-out-at").write_text(f"{value}\n")

    def wait_load(self, host, count, timeout=30):
        return e2e.wait_for(lambda: len(l := loads(host)) >= count and l[count - 1], timeout=timeout,
                            what=f"panel load {count}")

    def assert_no_more_loads(self, host, count, wait=4):
        time.sleep(wait)
        self.assertEqual(len(loads(host)), count, loads(host))


class Watcher(Base):
    def test_a_newer_marker_clears_the_cookies_and_loads_the_panel_address_again(self):
        self.write_marker(1000)  # a sign-out before the start is not acted on
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html") as host:
            with self.start(OVERRIDE) as app:
                first = self.wait_load(host, 1, timeout=60)
                self.assertEqual(first["href"], OVERRIDE)
                self.assertEqual(first["cookie"], "")
                self.assert_no_more_loads(host, 1, wait=3.5)
                self.assertNotIn(WATCH_LINE, app.stderr())

                # The page's cookie is there: a plain reload keeps it.
                marker = int(time.time() * 1000)
                self.write_marker(marker)
                again = self.wait_load(host, 2, timeout=10)
                self.assertEqual(again["href"], OVERRIDE, "the start-up panel address, override included")
                self.assertEqual(again["cookie"], "", "browsing data cleared before the reload")
                app.wait_stderr(WATCH_LINE, timeout=5)

                # The same marker, or an older one, is handled already.
                self.write_marker(marker)
                self.assert_no_more_loads(host, 2)
                self.write_marker(marker - 5)
                self.assert_no_more_loads(host, 2)

                # A sign-out everywhere from a second process.
                out = e2e.run([e2e.program(), "--velmo-signout"], env=e2e.env(VELMO_SIGNIN_DIR=str(self.dir)))
                self.assertEqual(out.returncode, 0, out.stderr)
                third = self.wait_load(host, 3, timeout=10)
                self.assertEqual(third["cookie"], "")
                self.assertEqual(app.stderr().count(WATCH_LINE), 2)
                self.assertTrue(app.alive())

    def test_a_negative_marker_never_acts(self):
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html") as host:
            with self.start() as app:
                self.wait_load(host, 1, timeout=60)
                self.write_marker(-5)
                self.assert_no_more_loads(host, 1)
                self.assertNotIn(WATCH_LINE, app.stderr())


def plan(*pages):
    """The "/plan" replies, one a page load; later loads get no steps."""
    return {"/plan": [{"json": {"steps": steps}} for steps in pages] + [{"json": {"steps": []}}]}


def step(cmd, **args):
    return {"cmd": cmd, "args": args}


class Commands(Base):
    def test_state_mint_share_forget_and_forget_here_from_the_panel(self):
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html", script=None) as host:
            host.set_script(plan([
                step("velmo_signin_state"),
                step("velmo_signin_mint", access=" at-page-1 "),
                step("velmo_signin_state"),
                step("velmo_signin_share", ticket="tk-page-0123456789"),
                step("velmo_signin_mint", access="  "),
                step("velmo_signin_mint"),
                step("velmo_signin_forget"),
                step("velmo_signin_state"),
                step("velmo_signin_forget"),
                step("velmo_signin_share", ticket="tk-page-0123456789"),
                dict(step("velmo_signin_forget_here"), last=True),
            ]))
            with self.start(OVERRIDE) as app:
                seen = host.wait_report(lambda d: d.get("kind") == "results", timeout=60)["results"]
                self.assertEqual(seen[:5], [{"ok": {"signed_in": False}}, {"ok": True}, {"ok": {"signed_in": True}},
                                            {"ok": True}, {"err": "bad-token"}])
                self.assertIn("access", seen[5]["err"])
                self.assertEqual(seen[6:], [{"ok": True}, {"ok": {"signed_in": False}}, {"ok": False}, {"ok": True}])

                reload = self.wait_load(host, 2, timeout=20)
                self.assertEqual(reload["href"], PANEL, "forget-here returns to the built-in address")
                self.assertEqual(reload["cookie"], "")
                self.assertEqual(e2e.secret_count(ATTRS), 0)
                minted = host.requests(path="/api/sso/ticket")
                self.assertEqual(len(minted), 1)
                self.assertEqual(minted[0]["headers"]["authorization"], "Bearer  at-page-1 ")
                self.assertEqual(len(host.requests(path="/api/auth/logout")), 2)

                app.wait_stderr(HERE_LINE, timeout=10)
                # This program's own sign-out marker is handled already.
                self.assert_no_more_loads(host, 2)
                err = app.stderr()
                self.assertNotIn(WATCH_LINE, err)
                for line in ("mint: shared record written", "adopt: shared record written", "mint: bad-token",
                             "forget: record removed", "forget: no record"):
                    self.assertIn("[velmo-signin] " + line + "\n", err)
                for secret in ("at-page-1", "tk-page-0123456789", "ticket-", "refresh-"):
                    self.assertNotIn(secret, err)

    def test_a_page_on_another_host_gets_no_but_may_forget(self):
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html") as host:
            host.set_script(plan([{"go": "https://dorvik.velmo.io/app/orvanta?on=other-host"}], [
                step("velmo_signin_state"),
                step("velmo_signin_mint", access="at-page-1"),
                step("velmo_signin_share", ticket="tk-page-0123456789"),
                step("velmo_signin_forget_here"),
                step("velmo_signin_forget"),
            ]))
            with self.start() as app:
                seen = host.wait_report(lambda d: d.get("kind") == "results", timeout=60)
                self.assertEqual(seen["href"], "https://dorvik.velmo.io/app/orvanta?on=other-host")
                self.assertEqual(seen["results"], [{"err": "no"}] * 4 + [{"ok": False}])
                self.assertEqual(host.requests(path="/api/sso/ticket"), [])
                self.assertIn("[velmo-signin] forget: no record\n", app.stderr())
                self.assertNotIn(HERE_LINE, app.stderr())

    def test_with_shared_signin_off_only_forget_here_acts(self):
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html") as host:
            host.set_script(plan([
                step("velmo_signin_state"),
                step("velmo_signin_mint", access="at-page-1"),
                step("velmo_signin_share", ticket="tk-page-0123456789"),
                step("velmo_signin_forget"),
                dict(step("velmo_signin_forget_here"), last=True),
            ]))
            with self.start(OVERRIDE, VELMO_SHARED_SIGNIN="0") as app:
                seen = host.wait_report(lambda d: d.get("kind") == "results", timeout=60)["results"]
                self.assertEqual(seen, [{"ok": {"signed_in": False}}, {"ok": False}, {"ok": False}, {"ok": False}])
                reload = self.wait_load(host, 2, timeout=20)
                self.assertEqual(reload["href"], PANEL)
                self.assertEqual(reload["cookie"], "")
                app.wait_stderr(HERE_LINE, timeout=10)
                self.assertEqual([r["path"] for r in host.requests() if r["path"].startswith("/api/")], [])
                self.assertEqual(e2e.secret_count(ATTRS), 0)
                self.assertFalse((self.dir / "signed-out-at").exists())


class WatcherOff(Base):
    def test_no_watcher_while_shared_signin_is_off(self):
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html") as host:
            with self.start(VELMO_SHARED_SIGNIN="0") as app:
                self.wait_load(host, 1, timeout=60)
                self.write_marker(int(time.time() * 1000))
                self.assert_no_more_loads(host, 1)
                self.assertNotIn(WATCH_LINE, app.stderr())


if __name__ == "__main__":
    unittest.main(verbosity=2)
