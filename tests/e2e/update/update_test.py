"""The update commands in the real program: a panel page fetches installers from the
platform's host, delivers them, follows the progress event and asks for the install. The
publisher's key is installed where the build says the program reads it (in this sandbox's
mount namespace only); xdg-open is a stand-in on PATH that records what it was given."""

import json
import os
import shutil
import subprocess
import time
import unittest
import urllib.parse
from pathlib import Path

import e2e

HERE = Path(__file__).resolve().parent
FIXTURE_MAKER = HERE.parent.parent / "support" / "make-signed-fixtures.sh"
SIGNATURE_INVALID = "installer signature invalid"


def install_publisher_key(key: Path):
    """Puts key at the program's key path, on a tmpfs over the nearest existing folder."""
    target = Path(os.environ["VELMO_UPDATE_KEYRING"])
    base = target.parent
    while not base.exists():
        base = base.parent
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", str(base)], check=True)
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(key, target)


class Update(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fx = e2e.fresh_dir("fixtures")
        subprocess.run(["bash", str(FIXTURE_MAKER), str(cls.fx)], check=True)
        install_publisher_key(cls.fx / "publisher.gpg")
        cls.bin = e2e.fresh_dir("bin")
        opener = cls.bin / "xdg-open"
        # Like a real opener it reads the file a while after it was started: here once the
        # program has gone, so that every call the page made meanwhile has happened.
        opener.write_text('#!/bin/sh\nprintf \'%s\\n\' "$@" >>"$XDG_OPEN_LOG"\n'
                          'sleep 1.5\ncp "$1" "$XDG_OPEN_LOG.seen.$$"\n')
        opener.chmod(0o755)

    def setUp(self):
        self.log = Path(os.environ["SANDBOX_DIR"]) / f"xdg-open-{self._testMethodName}.log"
        self.pages = e2e.fresh_dir("pages-" + self._testMethodName)
        shutil.copy(HERE / "pages" / "panel.html", self.pages / "panel.html")

    def run_plan(self, plan):
        for file, *_ in plan:
            shutil.copy(self.fx / file, self.pages / file)
        panel = "https://app.velmo.io/app/orvanta?plan=" + urllib.parse.quote(json.dumps(plan))
        host = e2e.start_host(fixtures=self.pages, panel=self.pages / "panel.html")
        env = e2e.env(VELMO_SHARED_SIGNIN="0", XDG_OPEN_LOG=str(self.log),
                      PATH=f"{self.bin}:{os.environ['PATH']}")
        app = e2e.spawn([e2e.program(), panel], env=env)
        return host, app

    def opened(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def read_by_opener(self):
        """The bytes the opener found, each time it was started."""
        return [p.read_bytes() for p in sorted(self.log.parent.glob(self.log.name + ".seen.*"))]

    def check_delivery(self, seen, file):
        data = (self.fx / file).read_bytes()
        path = Path(seen["begin"]["ok"])
        self.assertEqual(path, Path(os.environ["TMPDIR"]) / "velmo-update" / Path(seen["name"]).name)
        installed = (seen["install"] or {}).get("ok")
        self.assertEqual(Path(installed or path).read_bytes(), data)
        counts = [c["ok"] for c in seen["chunks"]]
        self.assertEqual(counts[-1], len(data))
        self.assertEqual(counts, sorted(set(counts)), "each chunk counts on")
        self.assertEqual([e["received"] for e in seen["events"]], counts, "one event per chunk, same count")
        self.assertTrue(all(e["total"] == len(data) for e in seen["events"]))
        self.assertEqual(seen["events"][-1]["percent"], 100)
        # The payload's members in their order, compact, as the page writes it back.
        self.assertEqual(seen["texts"], ['{"received":%d,"total":%d,"percent":%d}' % (e["received"], e["total"], e["percent"])
                                         for e in seen["events"]])
        return path

    def test_signed_package_is_opened_and_the_program_exits(self):
        host, app = self.run_plan([["signed.deb", "../downloads/Update.deb"]])
        with host, app:
            seen = host.wait_report(lambda d: d.get("kind") in ("update", "crash"), timeout=90)
            self.assertEqual(seen["kind"], "update", seen)
            path = self.check_delivery(seen, "signed.deb")
            # Started from a fresh private folder of its own, out of the download's name.
            installer = Path(seen["install"]["ok"])
            self.assertEqual((installer.parent.parent, installer.name), (path.parent, path.name))
            self.assertEqual(installer.parent.stat().st_mode & 0o777, 0o700)
            self.assertFalse(path.exists())
            e2e.wait_for(lambda: self.opened(), timeout=10, what="xdg-open started")
            self.assertEqual(self.opened(), [str(installer)])
            result = app.wait(timeout=20)
            self.assertEqual(result.returncode, 0, result)

    def test_what_was_started_stays_what_was_checked(self):
        # Within the exit delay the page installs again, appends to the download, then
        # delivers an unsigned package under the same name and installs that.
        plan = [["signed.deb", "Update.deb"], ["signed.deb", "Update.deb", ["install"]],
                ["tampered.deb", "Update.deb", ["chunks"]], ["tampered.deb", "Update.deb"]]
        host, app = self.run_plan(plan)
        with host, app:
            done = host.wait_report(lambda d: d.get("kind") in ("done", "crash"), timeout=90)
            self.assertEqual(done["kind"], "done", done)
            first, again, appended, swapped = [r for r in host.reports() if r.get("kind") == "update"]
            installer = first["install"]["ok"]
            self.assertEqual(app.wait(timeout=20).returncode, 0)
            e2e.wait_for(lambda: len(self.read_by_opener()) == 2, timeout=20, what="the opener read twice")
            signed = (self.fx / "signed.deb").read_bytes()
            self.assertTrue(all(seen == signed for seen in self.read_by_opener()),
                            "the opener read what was never checked")
            self.assertEqual(self.opened(), [installer] * 2)
            self.assertEqual(again["install"], {"ok": installer}, "a second install starts the same file")
            self.assertEqual([c.get("err") for c in appended["chunks"]], ["No such file or directory"],
                             "nothing reaches the started file by the download's name")
            self.check_delivery(swapped, "tampered.deb")
            self.assertEqual(swapped["install"], {"err": SIGNATURE_INVALID})

    def test_what_the_program_does_not_trust_is_never_started(self):
        # The test root is not in the system store, and an AppImage has no verifier here.
        plan = [["tampered.deb", "update.deb"], ["other-signed.deb", "other.DEB"],
                ["signed.exe", "Setup.exe"], ["signed.exe", "App.AppImage"]]
        host, app = self.run_plan(plan)
        with host, app:
            done = host.wait_report(lambda d: d.get("kind") in ("done", "crash"), timeout=120)
            self.assertEqual(done["kind"], "done", done)
            seen = [r for r in host.reports() if r.get("kind") == "update"]
            self.assertEqual([(r["file"], r["name"]) for r in seen], [tuple(p) for p in plan])
            for r in seen:
                self.check_delivery(r, r["file"])
                self.assertEqual(r["install"], {"err": SIGNATURE_INVALID}, r["file"])
            time.sleep(1.5)  # longer than the exit delay: nothing asked the program to end
            self.assertTrue(app.alive())
            self.assertEqual(self.opened(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
