"""The offline page with the real program in the sandbox: a panel host that closes or resets
the connection, or answers with an error status, gets the program's own page, which retries
the panel address every 10 s until the panel loads; a cancelled navigation shows nothing, and
links the view cannot show leave the panel in place."""

import json
import os
import subprocess
import time
import unittest
from pathlib import Path

import e2e

PAGES = Path(__file__).resolve().parent / "pages"
PANEL = "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2"
ATTRS = {"target": "shared.io.velmo.desktop.signin", "user": "shared"}
OFFLINE_BG = (0x0B, 0x12, 0x20)
BUTTON = (0x2F, 0x8F, 0x5B)
ERROR_BG = (0xAA, 0x11, 0x22)
LINKS_BG = (0x3D, 0x6B, 0x21)


def screen_share(colour):
    """Share of the display's pixels that have exactly this colour."""
    raw = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True,
                         timeout=30, check=True).stdout
    # P6 header: magic, width, height, maxval, each followed by one blank.
    fields, pos = [], 0
    while len(fields) < 4:
        while raw[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not raw[end:end + 1].isspace():
            end += 1
        fields.append(raw[pos:end])
        pos = end
    pixels = memoryview(raw)[pos + 1:]
    want = bytes(colour)
    total = len(pixels) // 3
    # Every 7th pixel is plenty for a share.
    hits = sum(1 for i in range(0, total, 7) if pixels[i * 3:i * 3 + 3] == want)
    return hits / len(range(0, total, 7))


def offline_shown():
    return screen_share(OFFLINE_BG) > 0.3 and screen_share(BUTTON) > 0.001


def panel_requests(host):
    return [r for r in host.requests(path="/app/orvanta") if r["method"] == "GET"]


def error_reply(status):
    """The host's own page for an error status, on a colour of its own."""
    return {"status": status, "content_type": "text/html; charset=utf-8",
            "body": f'<!DOCTYPE html><body style="margin:0;height:100vh;background:#aa1122">{status}</body>'}


class Base(unittest.TestCase):
    def start(self, *args, **env):
        env.setdefault("VELMO_SHARED_SIGNIN", "0")
        env.setdefault("VELMO_SIGNIN_DIR", str(e2e.fresh_dir("signin")))
        env.setdefault("LANG", "fa_IR.UTF-8")
        env.setdefault("LC_ALL", None)
        env.setdefault("LANGUAGE", None)
        return e2e.spawn([e2e.program(), *args], env=e2e.env(**env))


class Offline(Base):
    def test_retries_every_ten_seconds_until_the_panel_loads(self):
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html",
                            script={"/app/orvanta": {"close": True}}) as host:
            with self.start():
                e2e.wait_for(lambda: len(panel_requests(host)) >= 1, timeout=60, what="the first panel request")
                e2e.wait_for(offline_shown, timeout=30, what="the offline page on the screen")
                # Kept in the test's build folder for a person to look at.
                e2e.screenshot(Path.cwd() / "offline-page.png")
                e2e.wait_for(lambda: len(panel_requests(host)) >= 4, timeout=60, what="three retries")
                times = [r["time"] for r in panel_requests(host)]
                # One page and one timer at a time: each retry follows the last by the full period.
                gaps = [b - a for a, b in zip(times, times[1:])]
                self.assertTrue(all(g > 9 for g in gaps[:3]), gaps)
                for r in panel_requests(host):
                    self.assertEqual(r["query"], "standalone=1&sv=1.0.0.2")
                self.assertTrue(offline_shown())

                host.set_script({})
                seen = host.wait_report(lambda d: d.get("kind") == "panel", timeout=30)
                self.assertEqual(seen["href"], PANEL)
                self.assertFalse(offline_shown())

    def test_reset_with_an_override_retries_the_override(self):
        typed = "https://app.velmo.io/app/orvanta?standalone=1&sv=9"
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html",
                            script={"/app/orvanta": {"reset": True}}) as host:
            with self.start(typed, LANG="en_US.UTF-8"):
                e2e.wait_for(offline_shown, timeout=60, what="the offline page on the screen")
                host.set_script({})
                seen = host.wait_report(lambda d: d.get("kind") == "panel", timeout=30)
                self.assertEqual(seen["href"], typed)

    def test_cancelled_navigation_shows_nothing(self):
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "supersede.html",
                            script={"/slow": {"delay": 8, "body": "slow"}}) as host:
            with self.start():
                host.wait_report(lambda d: d.get("kind") == "after", timeout=60)
                still = host.wait_report(lambda d: d.get("kind") == "after-still", timeout=20)
                self.assertEqual(still["href"], "https://app.velmo.io/after.html")
                self.assertTrue(host.requests(path="/slow"), "the slow navigation was made")
                self.assertFalse(offline_shown())


class HttpErrors(Base):
    def test_error_statuses_show_the_offline_page_until_the_panel_loads(self):
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html",
                            script={"/app/orvanta": error_reply(404)}) as host:
            with self.start():
                e2e.wait_for(lambda: len(panel_requests(host)) >= 1, timeout=60, what="the first panel request")
                e2e.wait_for(lambda: offline_shown() and screen_share(ERROR_BG) == 0, timeout=30,
                             what="the offline page in place of the 404 page")
                host.set_script({"/app/orvanta": error_reply(503)})
                e2e.wait_for(lambda: len(panel_requests(host)) >= 2, timeout=30, what="the first retry")
                # The 503 page loads, then the offline page takes its place again.
                time.sleep(2)
                e2e.wait_for(lambda: offline_shown() and screen_share(ERROR_BG) == 0, timeout=30,
                             what="the offline page in place of the 503 page")
                host.set_script({})
                # Only a retry of the offline page shown for the 503 reply asks for the panel again.
                seen = host.wait_report(lambda d: d.get("kind") == "panel", timeout=30)
                self.assertEqual(seen["href"], PANEL)
                self.assertFalse(offline_shown())
                times = [r["time"] for r in panel_requests(host)]
                self.assertEqual(len(times), 3, times)
                self.assertTrue(all(b - a > 9 for a, b in zip(times, times[1:])), times)


class ExternalLinks(Base):
    def test_mail_phone_and_unknown_links_leave_the_panel_in_place(self):
        bin_dir = e2e.fresh_dir("bin")
        log = e2e.fresh_dir("handler") / "opened.log"
        handler = bin_dir / "xdg-open"
        handler.write_text('#!/bin/sh\nprintf \'%s\\n\' "$*" >> "$VELMO_TEST_OPEN_LOG"\n')
        handler.chmod(0o755)
        opened = lambda: log.read_text().splitlines() if log.exists() else []
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "links.html") as host:
            with self.start(PATH=f"{bin_dir}:{os.environ['PATH']}", VELMO_TEST_OPEN_LOG=str(log)):
                first = host.wait_report(lambda d: d.get("kind") == "links", timeout=60)
                host.wait_report(lambda d: d.get("kind") == "scripted", timeout=20)
                e2e.wait_for(lambda: screen_share(LINKS_BG) > 0.3, timeout=20, what="the links on the screen")
                # One link a third of the window's width, all of its height.
                for x, which in ((200, "mail"), (620, "phone"), (1040, "other")):
                    e2e.click(x, 300)
                    fetched = host.wait_report(lambda d: d.get("kind") == "fetched" and d.get("which") == which,
                                               timeout=20)
                    self.assertTrue(fetched["ok"], f"the document's request was cut off by the {which} link: {fetched}")
                e2e.wait_for(lambda: len(opened()) >= 2, timeout=20, what="the handler to get both addresses")
                time.sleep(2)
                later = len(host.reports())
                beat = host.wait_report(lambda d: d.get("kind") == "beat", timeout=20, since=later)
                self.assertEqual(beat["nonce"], first["nonce"], "the panel's document was replaced")
                self.assertEqual(len(panel_requests(host)), 1)
                self.assertFalse(offline_shown())
                # Only the person's clicks reach the handler; the scripted one and the unknown
                # scheme do not.
                self.assertEqual(opened(), ["mailto:help@velmo.io?subject=Panel", "tel:+982112345678"])


class OfflineHandoff(Base):
    def test_failed_handoff_retries_the_panel_address(self):
        e2e.secret_clear(ATTRS)
        record = json.dumps({"v": 1, "user_id": "u1", "refresh_token": "rt-Offline+Page/Token=_~0123456789", "updated_at": 1700000000000},
                            separators=(",", ":"))
        e2e.secret_store(ATTRS, e2e.utf16le(record))
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html",
                            script={"/api/sso/session": {"close": True}}) as host:
            with self.start(VELMO_SHARED_SIGNIN=None) as app:
                seen = host.wait_report(lambda d: d.get("kind") == "panel", timeout=60)
                self.assertEqual(seen["href"], PANEL)
                session = host.requests(path="/api/sso/session")
                self.assertTrue(session, app.stderr())
                self.assertLess(session[0]["time"], panel_requests(host)[0]["time"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
