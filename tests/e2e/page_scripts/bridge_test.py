"""The desktop bridge in the real web view: the speech bridge's message protocol against
speech commands of the test's own (page_scripts_probe), and the scope guard's decision and
bounces, with the program's own page scripts and access tables."""

import json
import os
import unittest
from pathlib import Path

import e2e

PAGES = Path(__file__).resolve().parent / "pages"
PANEL = "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2"
APP = "https://app.velmo.io"


def probe(*windows):
    return e2e.spawn([os.environ["VELMO_PAGE_SCRIPTS_PROBE"], *windows], env=e2e.env())


def calls(proc, label):
    """(command, arguments) of every speech call that reached the commands from a window."""
    out = []
    for line in proc.stdout().splitlines():
        parts = line.split(" ", 3)
        if parts[0] == "CALL" and parts[1] == label:
            out.append((parts[2], json.loads(parts[3])))
    return out


class Speech(unittest.TestCase):
    def test_message_protocol(self):
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html") as host:
            with probe(f"main={APP}/tts.html?mode=main", f"velmo-dorvik-no={APP}/tts.html?mode=no",
                       f"velmo-dorvik-slow={APP}/tts.html?mode=slow",
                       f"velmo-game={APP}/tts.html?mode=game") as app:
                seen = {}
                for mode in ("main", "no", "slow", "game"):
                    seen[mode] = host.wait_report(lambda d, m=mode: d.get("kind") == "tts" and d["mode"] == m,
                                                  timeout=60)
                frames = {d["host"]: d["pong"] for d in host.reports() if d.get("kind") == "frame"}
                app.stop()

        # Native speech present: one probe for the whole document, one pong per ping.
        self.assertEqual((seen["main"]["first"], seen["main"]["pongs"]), (1, 1))
        main = calls(app, "main")
        self.assertEqual([c for c, _ in main].count("tts_available"), 1, main)
        self.assertEqual(main[0], ("tts_available", {}))
        spoken = [a for c, a in main if c == "tts_speak"]
        self.assertCountEqual(spoken, [
            {"text": "سلام دنیا", "lang": "fa-IR", "rate": 1},
            {"text": "x" * 400, "lang": "en-US", "rate": 2},
            {"text": "ab", "lang": "fa-IR", "rate": 1},  # cut to 400 first, trimmed second
            {"text": "r25", "lang": "fa-IR", "rate": 1},
            {"text": "rs", "lang": "", "rate": 1},
            {"text": "r05", "lang": "fa-IR", "rate": 0.5},
            {"text": "from dorvik.velmo.io", "lang": "fa-IR", "rate": 1},
            {"text": "from 127.0.0.1", "lang": "fa-IR", "rate": 1},
        ])
        self.assertEqual(main[-1], ("tts_stop", {}))
        # Only the platform's hosts and loopback are answered.
        self.assertEqual(frames, {"other.example": False, "dorvik.velmo.io": True, "127.0.0.1": True})

        # Speech absent: probed once, never a pong, nothing spoken or stopped.
        self.assertEqual(seen["no"]["pongs"], 0)
        self.assertEqual(calls(app, "velmo-dorvik-no"), [("tts_available", {})])

        # A stop before any answer does nothing; a second ping during the probe gets no pong.
        self.assertEqual(seen["slow"]["pongs"], 1)
        self.assertEqual([c for c, _ in calls(app, "velmo-dorvik-slow")], ["tts_available", "tts_stop"])

        # A window that the access tables do not admit: the probe is refused before any command.
        self.assertEqual(seen["game"]["pongs"], 0)
        self.assertEqual(calls(app, "velmo-game"), [])


S = PANEL
SCOPE_CASES = [
    # (start, here, referrer, expected)
    (S, APP + "/", "", S),
    (S, APP, "", S),
    (S, APP + "/index.html", "", S),
    (S, APP + "/index.htm?x=1#f", "", S),
    (S, APP + "/home", "", S),
    (S, APP + "/HOME", "", ""),
    (S, APP + "/home/", "", ""),
    (S, APP + "/app/orvanta", "", ""),
    (S, APP + "/app/orvanta/x", APP + "/", ""),
    (S, APP + "/app/orvanta2", "", ""),
    (S, APP + "/app/orvanta2", APP + "/", S),
    (S, APP + "/?auth", "", ""),
    (S, APP + "/?next=/app/x", "", ""),
    (S, APP + "/?x=1&ticket=t", "", ""),
    (S, APP + "/?velmo_sso=1", "", ""),
    (S, "https://dorvik.velmo.io/", "", ""),
    (S, "http://app.velmo.io/", "", ""),
    (S, APP + ":8443/", "", ""),
    (S, APP + "/app/other", APP + "/", S),
    (S, APP + "/app/other", APP + "/home?x", S),
    (S, APP + "/app/other", APP + "/app/x", ""),
    (S, APP + "/app/other", "https://dorvik.velmo.io/", ""),
    (S, APP + "/app/other", "not a url", ""),
    # The start address as the parser writes it.
    ("https://APP.velmo.io:443/app/orvanta?a=1", APP + "/", "", APP + "/app/orvanta?a=1"),
    (APP + "/app/orvanta/sub", APP + "/", "", APP + "/app/orvanta/sub"),
    (APP + "/app", APP + "/", "", ""),
    (APP + "/app/", APP + "/", "", ""),
    (APP + "/app/browser", APP + "/", "", ""),
    (APP + "/app/browser?x=1", APP + "/home", APP + "/", ""),
    ("not a url", APP + "/", "", ""),
    (S, "::", "", ""),
    # Opaque origins are never the same origin.
    ("data:/app/orvanta", "data:/", "", ""),
]


class Scope(unittest.TestCase):
    def test_decision_and_bounces(self):
        script = {"/scope-cases.json": {"json": [list(c[:3]) for c in SCOPE_CASES]}}
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "scope-panel.html", script=script) as host:
            with probe(f"main={APP}/scope-table.html",
                       f"private-limit={APP}/bounce-start.html?s=limit",
                       f"private-stale={APP}/bounce-start.html?s=stale",
                       f"private-fresh={APP}/bounce-start.html?s=fresh",
                       f"private-nostore-a={APP}/?vlb=2",
                       f"private-nostore-b={APP}/home?vlb=1",
                       f"private-nostore-c={APP}/"):
                table = host.wait_report(lambda d: d.get("kind") == "table", timeout=60)
                limit = host.wait_report(lambda d: d.get("kind") == "launcher" and d["scenario"] == "limit",
                                         timeout=60)
                fresh = host.wait_report(lambda d: d.get("kind") == "launcher" and d["scenario"] == "fresh",
                                         timeout=30)
                stale = host.wait_report(lambda d: d.get("kind") == "panel" and d["scenario"] == "stale",
                                         timeout=30)
                nostore = {}
                for href in (APP + "/?vlb=2", PANEL + "&vlb=2", PANEL + "&vlb=1"):
                    nostore[href] = host.wait_report(lambda d, h=href: d.get("href") == h, timeout=30)
                reports = host.reports()

        for case, got in zip(SCOPE_CASES, table["got"]):
            self.assertEqual(got, case[3], case)

        # Three bounces within the period are made, the fourth is not.
        self.assertEqual(len([d for d in reports if d.get("kind") == "panel" and d["scenario"] == "limit"]), 3)
        self.assertTrue(limit["record"].startswith('{"n":3,"t":'), limit)
        # The count starts over once the last bounce is 15000 ms old.
        self.assertTrue(stale["record"].startswith('{"n":1,"t":'), stale)
        self.assertEqual(json.loads(fresh["record"])["n"], 3)
        self.assertFalse([d for d in reports if d.get("kind") == "panel" and d["scenario"] == "fresh"])

        # Without sessionStorage the address counts, up to 2.
        self.assertEqual(nostore[APP + "/?vlb=2"]["kind"], "launcher")
        self.assertEqual(nostore[PANEL + "&vlb=2"]["kind"], "panel")
        self.assertEqual(nostore[PANEL + "&vlb=1"]["kind"], "panel")
        self.assertEqual(nostore[PANEL + "&vlb=1"]["record"], "refused")


if __name__ == "__main__":
    unittest.main(verbosity=2)
