"""Hostile page calls in the real program, with its own access tables and commands: the
panel's own page (admitted) and then a page on another host in the same window (refused)
make each call of one table, each followed by a plain call. Each hostile call is answered or
refused, the plain call after it answers within a second, and the program runs on to
answer a last call and close."""

import json
import os
import re
import stat
import unittest
from pathlib import Path

import e2e

PAGES = Path(__file__).resolve().parent / "pages"
MiB = 1 << 20
EMIT = "plugin:event|emit"
STATE = "velmo_signin_state"
ROW_TIMEOUT = 120  # the page's own work for a row can take 20 s or more
NEXT_WITHIN_MS = 1000


def brief(s):
    """The page's shortening of a long text."""
    return s if len(s) <= 300 else f"{s[:120]}…({len(s)})…{s[-60:]}"


def refused(cmd):
    return f"error: command {cmd} is not allowed here"


def too_large(cmd):
    return f"error: command {cmd}: the arguments are too large"


def too_deep(cmd):
    return f"error: command {cmd}: the arguments nest deeper than 64"


MALFORMED = "error: malformed command call"
NOT_TAKEN = "not taken"  # the shell's side left the event alone
# The page's own engine gave up before anything was sent.
PAGE_GAVE_UP = re.compile(r"error: RangeError: .+")
STATE_OK = 'ok {"signed_in":false}'
MILLION_PARTS = 'ok "' + "/r/" + "/".join(["abcdefghijklmno"] * 999000) + '"'

CASES = [
    # (case, the admitted page's answer, the refused page's answer)
    ("sparse 1e7", too_large(EMIT), refused(EMIT)),
    ("sparse 2**32-1", PAGE_GAVE_UP, PAGE_GAVE_UP),
    ("sparse 1e7, plain data", NOT_TAKEN, NOT_TAKEN),
    ("path index 2**32-1", MALFORMED, refused(EMIT)),
    ("a million path parts", brief(MILLION_PARTS), refused("plugin:path|resolve")),
    ("nesting 65", too_deep(EMIT), refused(EMIT)),
    ("nesting 100000", PAGE_GAVE_UP, PAGE_GAVE_UP),
    ("deep arrays, one string", too_deep(EMIT), refused(EMIT)),
    ("deep objects, one string", too_deep(EMIT), refused(EMIT)),
    ("deep arrays, strings apart", too_deep(EMIT), refused(EMIT)),
    ("deep paths, strings apart", too_deep(EMIT), refused(EMIT)),
    ("deep plain data", NOT_TAKEN, NOT_TAKEN),
    ("64 MiB string", "ok null", refused(EMIT)),
    ("64 MiB string, one string", "ok null", refused(EMIT)),
    ("64 MiB of UTF-8 with a lone surrogate", "ok null", refused(EMIT)),
    ("three 64 MiB strings", too_large(EMIT), refused(EMIT)),
    ("64 MiB command name", brief(refused("x" * 64 * MiB)), brief(refused("x" * 64 * MiB))),
    ("64 MiB window title", "ok null", refused("velmo_open_window")),
    ("64 MiB speech text", "ok null", refused("tts_speak")),
    ("64 MiB panel address", re.compile(r"error: .*\(Argument list too long\)"), refused("velmo_open_app_window")),
    ("64 MiB update chunk", "error: no download in progress", refused("velmo_update_chunk")),
    ("48 MiB of bytes", "error: invalid args `data` for command `velmo_update_chunk`: raw bytes where JSON "
                        "arguments were expected", refused("velmo_update_chunk")),
    ("forged call", STATE_OK, refused(STATE)),
    ("forged address line", MALFORMED, MALFORMED),
    ("forged id", NOT_TAKEN, NOT_TAKEN),
    ("forged parts beyond the call's", MALFORMED, refused(STATE)),
    ("stale parts before a call", brief('ok "' + "own" * 30000 + '"'), refused("plugin:path|basename")),
    ("plain data with an address", NOT_TAKEN, NOT_TAKEN),
    ("plain data with raw text", NOT_TAKEN, NOT_TAKEN),
    ("plain data with paths", NOT_TAKEN, NOT_TAKEN),
    ("a String object", NOT_TAKEN, NOT_TAKEN),
    ("JSON call text", MALFORMED, MALFORMED),
    ("the message handler", "unreachable", "unreachable"),
]


def matches(want, got):
    return bool(want.fullmatch(got)) if isinstance(want, re.Pattern) else want == got


class HostilePages(unittest.TestCase):
    def test_each_call_is_answered_and_the_program_runs_on(self):
        # A stand-in speech tool, so that speech is there and logs what it was given.
        bin_dir = e2e.fresh_dir("bin")
        spoken = bin_dir / "spd-say.log"
        tool = bin_dir / "spd-say"
        tool.write_text("#!/usr/bin/python3\nimport json, sys\n"
                        f"with open({str(spoken)!r}, 'a') as f:\n"
                        "    f.write(json.dumps(sys.argv[1:]) + '\\n')\n")
        tool.chmod(tool.stat().st_mode | stat.S_IXUSR)

        script = {"/hostile-cases.json": {"json": [c[0] for c in CASES]}}
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html", script=script) as host:
            env = e2e.env(VELMO_SHARED_SIGNIN="0", VELMO_SIGNIN_DIR=str(e2e.fresh_dir("signin")),
                          PATH=f"{bin_dir}:{os.environ['PATH']}")
            with e2e.spawn([e2e.program()], env=env) as app:
                def report(what, pred):
                    def seen():
                        found = [d for d in host.reports() if pred(d) or d.get("kind") == "crash"]
                        return found[0] if found else (None if app.alive() else {"kind": "ended"})
                    got = e2e.wait_for(seen, timeout=ROW_TIMEOUT, interval=0.2, what=what)
                    if not pred(got):
                        self.fail(f"no {what}: {got}\n{app.stderr()[-3000:]}")
                    return got

                rows = {}
                for where in ("admitted", "refused"):
                    for name, *_ in CASES:
                        rows[where, name] = report(f"row for {name!r} from the {where} page",
                                                   lambda d: d.get("kind") == "row" and d["where"] == where
                                                   and d["name"] == name)
                final = report("last call", lambda d: d.get("kind") == "final")
                children = [d for d in host.reports() if d.get("kind") == "child"]
                # The panel's "close" ends the program; it exits by itself, so leak checks run.
                ended = app.wait(timeout=60)

        for where, name in rows:
            r = rows[where, name]
            print(f"{where:8} {name:40} {r.get('wire')!s:>6} ms on the wire, next in {r.get('gap')!s:>4} ms: "
                  f"{r['got'][:100]}")
        for name, admitted, refused_answer in CASES:
            for where, want, next_want in (("admitted", admitted, STATE_OK), ("refused", refused_answer, refused(STATE))):
                with self.subTest(case=name, page=where):
                    r = rows[where, name]
                    self.assertTrue(matches(want, r["got"]), f"{r['got']!r}, wanted {want!r}")
                    if want is PAGE_GAVE_UP:
                        self.assertIsNone(r["wire"], "nothing of the call may leave the page")
                    self.assertEqual(r["next"], next_want)
                    self.assertLess(r["gap"], NEXT_WITHIN_MS, "the plain call after it")

        self.assertEqual(final["got"], STATE_OK)
        self.assertEqual(ended.returncode, 0, ended.stderr[-3000:])
        self.assertFalse(re.search(r"-(WARNING|CRITICAL) \*\*", ended.stderr), ended.stderr[-3000:])
        # The 64 MiB title's window got its first 4096 bytes, less the character cut through;
        # the speech tool got the first 400 characters of the text.
        self.assertEqual([d["title"] for d in children], ["x" + "é" * 2047])
        calls = [json.loads(line) for line in spoken.read_text().splitlines()]
        self.assertEqual([c for c in calls if c != ["-C"]], [["-r", "0", "--", "x" * 400]])


if __name__ == "__main__":
    unittest.main(verbosity=2)
