"""The command check with the program's real tables, from pages of the emulated platform host.

Runs inside tests/support/sandbox.sh; GROUPS_E2E names the groups_e2e program.
"""

import os
import unittest
from pathlib import Path

import e2e

PAGES = Path(__file__).resolve().parent / "pages"
PROGRAM = os.environ["GROUPS_E2E"]


def probe(case, origin):
    return f"{origin}/acl-probe.html?case={case}&x=1#frag"


class RemoteCallers(unittest.TestCase):
    def run_windows(self, host, windows, cases):
        """Opens the windows (label -> address) in one process; gives each case's report."""
        args = [PROGRAM, "remote"] + [f"{label}={url}" for label, url in windows]
        seen = {}
        with e2e.spawn(args) as app:
            for case in cases:
                seen[case] = host.wait_report(lambda d, c=case: d.get("kind") == "acl" and d.get("case") == c,
                                              timeout=60)
            app.stop()
        return seen

    def assert_admitted(self, report, admitted):
        name, ready = report["name"], report["ready"]
        if admitted:
            self.assertEqual(name, {"ok": True, "v": "Velmo-orvanta"}, report)
            self.assertEqual(ready, {"ok": True, "v": "handled"}, report)
        else:
            self.assertFalse(name["ok"], report)
            self.assertIn("plugin:app|name", name["e"])
            self.assertFalse(ready["ok"], report)
            self.assertIn("velmo_app_ready", ready["e"])

    def test_window_labels_on_the_application_host(self):
        with e2e.start_host(fixtures=PAGES) as host:
            app = "https://app.velmo.io"
            labels = {"main": True, "velmo-dorvik-7": True, "private-": True, "velmo-game": False, "Main": False}
            seen = self.run_windows(host, [(label, probe(f"label-{label}", app)) for label in labels],
                                    [f"label-{label}" for label in labels])
            for label, admitted in labels.items():
                with self.subTest(label=label):
                    self.assert_admitted(seen[f"label-{label}"], admitted)

    def test_origins_of_window_main(self):
        origins = {
            "other": ("https://dorvik.velmo.io", True),
            "subdomain": ("https://deep.sub.velmo.io", True),
            "bare-domain": ("https://velmo.io", False),
            "other-host": ("https://evil.example", False),
            "plain-http": ("http://app.velmo.io", False),
        }
        with e2e.start_host(fixtures=PAGES, http=True) as host:
            for case, (origin, admitted) in origins.items():
                with self.subTest(case=case):
                    seen = self.run_windows(host, [("main", probe(case, origin))], [case])
                    self.assert_admitted(seen[case], admitted)


if __name__ == "__main__":
    unittest.main(verbosity=2)
