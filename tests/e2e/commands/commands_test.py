"""The program's page commands, called by fixture pages in the real program's windows: the
readiness gates, the command table's refusals, window control, further windows, a second
instance and speech through a stand-in speech tool on PATH."""

import json
import os
import re
import stat
import time
import unittest
from pathlib import Path

import e2e

PAGES = Path(__file__).resolve().parent / "pages"
PANEL = "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2"
CHILD = "https://app.velmo.io/child.html"
NOT_OWN_READY = "ready: not the application's own page"
NOT_OWN_GATE = "gate: not the application's own page"


def step(cmd, args=None, settle=0):
    s = {"cmd": cmd, "settle": settle}
    if args is not None:
        s["args"] = args
    return s


def window_on_screen(pid):
    """(x, y, width, height) of the inside of pid's one top-level window on the screen."""
    clients = re.findall(r"0x[0-9a-f]+", e2e.run(["xprop", "-root", "_NET_CLIENT_LIST"]).stdout)
    mine = [c for c in clients
            if e2e.run(["xprop", "-id", c, "_NET_WM_PID"]).stdout.strip().endswith(f"= {pid}")]
    if len(mine) != 1:
        raise AssertionError(f"windows of {pid}: {mine}")
    info = e2e.run(["xwininfo", "-id", mine[0]]).stdout
    return tuple(int(re.search(name + r":\s+(-?\d+)", info).group(1))
                 for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def work_area():
    """(x, y, width, height) of the window manager's work area on the first desktop."""
    text = e2e.run(["xprop", "-root", "_NET_WORKAREA"]).stdout
    return tuple(int(n) for n in re.findall(r"\d+", text.split("=", 1)[1])[:4])


class Base(unittest.TestCase):
    extra_env = {}

    def setUp(self):
        self.wm = e2e.spawn(["openbox", "--sm-disable"])
        self.addCleanup(self.wm.stop)
        self.host = e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html")
        self.addCleanup(self.host.stop)
        self.script = {}
        self.batches = 0
        env = {"VELMO_SHARED_SIGNIN": "0", "VELMO_SIGNIN_DIR": str(e2e.fresh_dir("signin")),
               "LANG": "en_US.UTF-8", "LC_ALL": None, "LANGUAGE": None, **self.extra_env}
        self.app = e2e.spawn([e2e.program()], env=e2e.env(**env))
        self.addCleanup(self.app.stop)
        self.host.wait_report(lambda d: d.get("kind") == "loaded" and d["where"] == "panel", timeout=60)

    def run_batch(self, steps, path="/steps", href=None, timeout=40):
        """Hands the steps to the pages polling path; gives the results (of the page at href)."""
        self.batches += 1
        bid = f"b{self.batches}"
        self.script[path] = {"json": {"id": bid, "steps": steps}}
        self.host.set_script(self.script)
        seen = self.host.wait_report(lambda d: d.get("kind") == "batch" and d["id"] == bid
                                     and (href is None or d["href"] == href), timeout=timeout)
        return seen["results"]

    def assertNotFound(self, result, name):
        self.assertEqual(result.get("err"), f"command {name} not found", result)


class Gates(Base):
    def test_gates_table_refusals_and_argument_errors(self):
        names = ["velmo_app_ready", "velmo_gate_open", "velmo_gate_show",
                 "pavo_devtools", "pavo_private_window", "pavo_set_options"]
        r = self.run_batch([step(n) for n in names] + [
            step("velmo_open_app_window"),
            step("velmo_open_app_window", {"url": "/app/orvanta"}),
            step("velmo_open_app_window", {"url": "http://app.velmo.io/app/orvanta"}),
            step("velmo_open_app_window", {"url": "https://dorvik.velmo.io/app/orvanta"}),
            step("velmo_window_ctl", {"op": "Size"}),
            step("velmo_window_ctl", {"op": "restore"}),
            step("velmo_window_ctl"),
            step("velmo_window_ctl", {"op": "size", "width": "wide"}),
            step("velmo_signin_state"),
            step("velmo_update_install"),
        ])
        self.assertEqual([x.get("ok", x.get("err")) for x in r[:3]], [None, None, None])
        for name, result in zip(names[3:], r[3:6]):
            self.assertNotFound(result, name)
        arg_error, bad, http, foreign, cap_s, restore, no_op, bad_width, state, install = r[6:]
        self.assertTrue(arg_error["err"].startswith("invalid args `url` for command `velmo_open_app_window`"), arg_error)
        self.assertEqual(bad["err"], "bad address")
        self.assertEqual(http["err"], "foreign host refused")
        self.assertEqual(foreign["err"], "foreign host refused")
        self.assertEqual(cap_s["err"], "velmo_window_ctl: unknown op")
        self.assertEqual(restore["err"], "velmo_window_ctl: unknown op")
        self.assertTrue(no_op["err"].startswith("invalid args `op` for command `velmo_window_ctl`"), no_op)
        self.assertTrue(bad_width["err"].startswith("invalid args `width` for command `velmo_window_ctl`"), bad_width)
        self.assertEqual(state.get("ok"), {"signed_in": False}, "shared sign-in is off")
        self.assertEqual(install.get("err"), "no download in progress")

    def test_window_ctl_then_second_instance_then_close(self):
        r = self.run_batch([
            step("velmo_window_ctl", {"op": "fullscreen"}, settle=1500),
            step("velmo_window_ctl", {"op": "size", "width": 1000, "height": 700}, settle=1500),
        ])
        self.assertTrue(all(x.get("ok", "x") is None for x in r), r)
        self.assertEqual((r[0]["w"], r[0]["h"]), (1280, 1024), "full screen on a 1280x1024 display")
        # "size" left full screen, then sized the calling window and centred it for that size.
        self.assertEqual((r[1]["w"], r[1]["h"]), (1000, 700))
        self.assertCentred(1000, 700)
        r = self.run_batch([step("velmo_window_ctl", {"op": "size", "width": 600, "height": 400}, settle=1500)])
        self.assertEqual((r[0].get("ok", "x"), r[0]["w"], r[0]["h"]), (None, 600, 400))
        self.assertCentred(600, 400)

        r = self.run_batch([
            step("velmo_window_ctl", {"op": "frameless"}),
            step("velmo_window_ctl", {"op": "framed"}),
            step("velmo_window_ctl", {"op": "front"}),
            step("velmo_window_ctl", {"op": "size", "width": 900}, settle=1500),
        ])
        self.assertTrue(all(x.get("ok", "x") is None for x in r), r)
        self.assertEqual((r[3]["w"], r[3]["h"]), (900, 800), "a missing height is 800 on its own")

        # The second instance: the running executable with the address as the parser writes it.
        with e2e.start_host(fixtures=PAGES, panel=PAGES / "panel.html", port=8443) as other:
            typed = "HTTPS://APP.VELMO.IO:8443/app/orvanta?inst=2"
            wanted = "https://app.velmo.io:8443/app/orvanta?inst=2"
            r = self.run_batch([step("velmo_open_app_window", {"url": typed})])
            self.assertEqual(r[0], {"ok": None, "w": 900, "h": 800})
            loaded = other.wait_request(lambda q: q["path"] == "/app/orvanta", timeout=60)
            self.assertEqual(loaded["args"], {"inst": ["2"]})
            second = self.instances(exclude=self.app.pid)
            self.assertEqual([argv[1:] for argv in second.values()], [[wanted]])
            self.assertEqual(os.path.realpath(next(iter(second.values()))[0]), os.path.realpath(e2e.program()))
            for pid in second:
                os.kill(pid, 15)
            e2e.wait_for(lambda: not self.instances(exclude=self.app.pid), timeout=20, what="the second instance gone")

        # "close" from the main window's own page closes it, and with it the program.
        self.script["/steps"] = {"json": {"id": "close", "steps": [step("velmo_window_ctl", {"op": "close"})]}}
        self.host.set_script(self.script)
        result = self.app.wait(timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)

    def assertCentred(self, width, height):
        """The program's window, as the X server has it, is width by height and centred in the
        work area; its frame's title bar and borders may shift it by a few pixels."""
        x, y, w, h = window_on_screen(self.app.pid)
        ax, ay, aw, ah = work_area()
        self.assertEqual((w, h), (width, height))
        off = (x + w / 2 - (ax + aw / 2), y + h / 2 - (ay + ah / 2))
        self.assertTrue(all(abs(d) <= 40 for d in off), f"{w}x{h} at {x},{y}: off centre by {off}")

    @staticmethod
    def instances(exclude):
        """pid -> argv of every running copy of the program but exclude."""
        found = {}
        target = os.path.realpath(e2e.program())
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == exclude:
                continue
            try:
                if os.path.realpath(f"/proc/{entry}/exe") != target:
                    continue
                raw = Path(f"/proc/{entry}/cmdline").read_bytes()
            except OSError:
                continue
            found[int(entry)] = [a.decode() for a in raw.split(b"\0")[:-1]]
        return found


class Windows(Base):
    def child_loaded(self, since):
        return self.host.wait_report(lambda d: d.get("kind") == "loaded" and d["where"] == "child",
                                     timeout=40, since=since)

    def test_further_windows(self):
        since = len(self.host.reports())
        r = self.run_batch([step("velmo_open_window", {"url": CHILD, "label": "velmo-dorvik-x",
                                                       "width": 100, "height": 100})])
        self.assertEqual(r[0]["ok"], None)
        child = self.child_loaded(since)
        self.assertEqual(child["href"], CHILD)
        self.assertEqual(child["panel"], PANEL, "the further window's script")
        self.assertEqual((child["w"], child["h"]), (480, 360))

        # The same page in a window that is not "main" is not the own page; window control
        # acts on the calling window.
        r = self.run_batch([step("velmo_app_ready"), step("velmo_gate_open"), step("velmo_gate_show"),
                            step("velmo_signin_state"),
                            step("velmo_window_ctl", {"op": "size", "width": 700, "height": 500}, settle=1500)],
                           path="/child-steps")
        self.assertEqual([x.get("err") for x in r[:4]], [NOT_OWN_READY, NOT_OWN_GATE, NOT_OWN_GATE, "no"])
        self.assertEqual((r[4].get("ok", "x"), r[4]["w"], r[4]["h"]), (None, 700, 500))

        r = self.run_batch([
            # A label that sanitizes to the open window's only brings that one forward.
            step("velmo_open_window", {"url": CHILD + "?again", "label": "velmo-dorvik-x!"}),
            step("velmo_open_window", {"url": "https://dorvik.velmo.io/child.html"}),
            step("velmo_open_window", {"url": "http://app.velmo.io/child.html"}),
            step("velmo_open_window", {"url": "child.html"}),
            step("velmo_open_window", {"label": "x"}),
            step("velmo_open_window", {"url": CHILD, "width": "big"}),
        ])
        self.assertEqual(r[0].get("ok", "x"), None)
        self.assertEqual(r[1]["err"], "velmo_open_window: foreign host refused")
        self.assertEqual(r[2]["err"], "velmo_open_window: foreign host refused")
        self.assertEqual(r[3]["err"], "velmo_open_window: bad address")
        self.assertTrue(r[4]["err"].startswith("invalid args `url` for command `velmo_open_window`"), r[4])
        self.assertTrue(r[5]["err"].startswith("invalid args `width` for command `velmo_open_window`"), r[5])
        self.assertEqual([q["query"] for q in self.host.requests(path="/child.html")], [""])

        # Closed from its own page, the label is free again and a new window opens.
        self.script["/child-steps"] = {"json": {"id": "close", "steps": [step("velmo_window_ctl", {"op": "close"})]}}
        self.host.set_script(self.script)
        since = len(self.host.reports())
        e2e.wait_for(lambda: not self.child_polling(), timeout=20, what="the child window closed")
        r = self.run_batch([step("velmo_open_window", {"url": CHILD + "?new", "label": "velmo-dorvik-x"})])
        self.assertEqual(r[0].get("ok", "x"), None)
        self.assertEqual(self.child_loaded(since)["href"], CHILD + "?new")

    def child_polling(self):
        """The child page polls while its window is open."""
        before = len(self.host.requests(path="/child-steps"))
        time.sleep(1)
        return len(self.host.requests(path="/child-steps")) > before


class Speech(Base):
    def setUp(self):
        self.bin = e2e.fresh_dir("bin")
        self.log = self.bin / "spd-say.log"
        self.extra_env = {"PATH": f"{self.bin}:{os.environ['PATH']}"}
        super().setUp()

    def install_tool(self):
        tool = self.bin / "spd-say"
        tool.write_text("#!/usr/bin/python3\nimport json, sys\n"
                        f"with open({str(self.log)!r}, 'a') as f:\n"
                        "    f.write(json.dumps(sys.argv[1:]) + '\\n')\n")
        tool.chmod(tool.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)

    def calls(self):
        if not self.log.exists():
            return []
        return [json.loads(l) for l in self.log.read_text().splitlines()]

    def test_without_then_with_the_tool(self):
        r = self.run_batch([step("tts_available"), step("tts_speak", {"text": "hi"}),
                            step("tts_speak", {"text": "  \n "}), step("tts_stop")])
        self.assertEqual([x.get("ok", x.get("err")) for x in r], [False, "no tts backend", "no tts backend", None])

        self.install_tool()
        long_text = "a" * 500
        r = self.run_batch([
            step("tts_available"),  # the first answer stays
            step("tts_speak", {"text": "-hello ", "lang": "fa-IR", "rate": 1.5}),
            step("tts_speak", {"text": " \n\t "}),
            step("tts_speak", {"text": "x", "rate": "fast"}),
            step("tts_speak", {"text": long_text, "lang": None}),
            step("tts_speak", {"text": "x", "rate": 1e39}),
            step("tts_stop"),
        ])
        self.assertEqual(r[0]["ok"], False)
        self.assertEqual([x.get("ok", "x") for x in (r[1], r[2], r[4], r[5], r[6])], [None] * 5)
        self.assertTrue(r[3]["err"].startswith("invalid args `rate` for command `tts_speak`"), r[3])
        spoken = [["-r", "50", "-l", "fa", "--", "-hello "], ["-r", "0", "--", "a" * 400], ["-r", "100", "--", "x"]]
        e2e.wait_for(lambda: len(self.calls()) >= 7, timeout=20, what="the tool's seven calls")
        calls = self.calls()
        # A cancel before each spoken text and one for tts_stop; the blank text started nothing.
        self.assertEqual(calls.count(["-C"]), 4, calls)
        self.assertEqual([c for c in calls if c != ["-C"]], spoken)
        self.assertEqual(len(calls), 7)


if __name__ == "__main__":
    unittest.main(verbosity=2)
