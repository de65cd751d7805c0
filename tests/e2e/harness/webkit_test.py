"""WebKit in the sandbox: resolves the platform's names and trusts the test CA."""

import unittest
from pathlib import Path

import e2e

PAGES = Path(__file__).resolve().parent / "pages"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


class WebKitTest(unittest.TestCase):
    def test_page_loads_and_reports(self):
        if not Path(MINIBROWSER).exists():
            self.skipTest("MiniBrowser is not installed")
        with e2e.start_host(fixtures=PAGES) as host:
            browser = e2e.spawn([MINIBROWSER, "https://app.velmo.io/probe.html"])
            self.addCleanup(browser.stop)
            seen = host.wait_report(lambda d: d.get("kind") == "webkit-probe", timeout=90)
            self.assertEqual(seen["href"], "https://app.velmo.io/probe.html")
            self.assertEqual(seen["other"], "200:hello from the fixtures")
            self.assertEqual(host.requests("/hello.txt")[-1]["headers"]["origin"], "https://app.velmo.io")
            e2e.screenshot(e2e.fresh_dir("shot") / "browser.png")


if __name__ == "__main__":
    unittest.main(verbosity=2)
