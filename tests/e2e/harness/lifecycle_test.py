"""sandbox.sh seen from outside: exit codes, cleanup, isolation, parallel runs."""

import os
import signal
import subprocess
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

SANDBOX = str(Path(__file__).resolve().parents[2] / "support" / "sandbox.sh")
HOST = str(Path(__file__).resolve().parents[2] / "support" / "platform_host.py")
PYTHON = os.environ.get("VELMO_PYTHON3", "/usr/bin/python3")


def sandbox(script: str, env=None, timeout=60, input=None):
    e = dict(os.environ)
    e.update(env or {})
    return subprocess.run([SANDBOX, "--", "bash", "-c", script], env=e, input=input, capture_output=True,
                          text=True, timeout=timeout)


def processes_of(root: str) -> list[int]:
    """Host pids of processes whose environment names this sandbox folder."""
    needle = f"SANDBOX_DIR={root}".encode() + b"\0"
    found = []
    for d in Path("/proc").iterdir():
        if d.name.isdigit():
            try:
                if needle in (d / "environ").read_bytes() and b"Z" != (d / "stat").read_bytes().split(b") ")[1][:1]:
                    found.append(int(d.name))
            except (OSError, IndexError):
                pass
    return found


class LifecycleTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="harness-lifecycle-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.tmp)])

    def test_exit_code_is_the_commands(self):
        for code in (0, 1, 7, 42):
            with self.subTest(code=code):
                self.assertEqual(sandbox(f"exit {code}").returncode, code)

    def test_stdin_and_output_pass_through(self):
        r = sandbox("cat; echo to-err >&2", input="hello\n")
        self.assertEqual(r.stdout, "hello\n")
        self.assertIn("to-err", r.stderr)

    def test_nothing_is_left_running_or_on_disk(self):
        rootfile = self.tmp / "root"
        script = f"""
            echo "$SANDBOX_DIR" > {rootfile}
            {PYTHON} {HOST} --state "$SANDBOX_DIR/h" --ready-file "$SANDBOX_DIR/h/ready" >/dev/null &
            while [ ! -f "$SANDBOX_DIR/h/ready" ]; do sleep 0.05; done
            setsid sleep 600 </dev/null >/dev/null 2>&1 &
            secret-tool store --label=x a b <<<secret
        """
        r = sandbox(script)
        self.assertEqual(r.returncode, 0, r.stderr)
        root = rootfile.read_text().strip()
        self.assertFalse(Path(root).exists())
        self.assertEqual(processes_of(root), [])

    def test_a_killed_sandbox_takes_everything_with_it(self):
        # TERM lets the script clean up; KILL (a runner's timeout) leaves only the folder.
        for sig, code, folder_left in ((signal.SIGTERM, 143, False), (signal.SIGKILL, -9, True)):
            with self.subTest(sig=sig.name):
                rootfile = self.tmp / f"root-{sig.name}"
                p = subprocess.Popen([SANDBOX, "--", "bash", "-c", f'echo "$SANDBOX_DIR" > {rootfile}; sleep 600'],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                deadline = time.monotonic() + 30
                while not (rootfile.exists() and rootfile.read_text().strip()):
                    self.assertLess(time.monotonic(), deadline, "sandbox did not start")
                    time.sleep(0.05)
                root = rootfile.read_text().strip()
                self.addCleanup(subprocess.run, ["rm", "-rf", root])
                self.assertTrue(processes_of(root))
                p.send_signal(sig)
                self.assertEqual(p.wait(30), code)
                deadline = time.monotonic() + 10
                while processes_of(root) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(processes_of(root), [])
                self.assertEqual(Path(root).exists(), folder_left)

    def test_parallel_sandboxes_are_isolated(self):
        hosts_before = Path("/etc/hosts").read_text()
        script = f"""
            set -e
            mkdir -p "$SANDBOX_DIR/pages"; echo "$MARK" > "$SANDBOX_DIR/pages/mark.txt"
            {PYTHON} {HOST} --state "$SANDBOX_DIR/h" --fixtures "$SANDBOX_DIR/pages" --ready-file "$SANDBOX_DIR/h/ready" >/dev/null &
            while [ ! -f "$SANDBOX_DIR/h/ready" ]; do sleep 0.05; done
            xdpyinfo >/dev/null
            secret-tool store --label=x k v <<<"$MARK"
            sleep 1
            curl -sS https://app.velmo.io/mark.txt
            secret-tool lookup k v
        """
        with ThreadPoolExecutor(3) as pool:
            runs = list(pool.map(lambda m: sandbox(script, env={"MARK": m}), ["one", "two", "three"]))
            # Mid-run, the machine's own files are untouched.
            self.assertEqual(Path("/etc/hosts").read_text(), hosts_before)
        for mark, r in zip(["one", "two", "three"], runs):
            with self.subTest(mark=mark):
                self.assertEqual((r.returncode, r.stdout), (0, f"{mark}\n{mark}\n"), r.stderr)
        self.assertEqual(Path("/etc/hosts").read_text(), hosts_before)

    def test_switches(self):
        cases = [
            ({}, 'echo "$DISPLAY"; secret-tool store --label=x a b <<<v && echo stored', ":0\nstored\n"),
            ({"SANDBOX_NO_DISPLAY": "1"}, 'echo "[$DISPLAY]"', "[]\n"),
            ({"SANDBOX_NO_KEYRING": "1"}, 'secret-tool store --label=x a b <<<v 2>/dev/null || echo refused', "refused\n"),
            ({"SANDBOX_HOSTS": "x.example"}, "getent hosts x.example | cut -d' ' -f1",
             "127.0.0.1\n"),
        ]
        r = sandbox("true", env={"SANDBOX_HOSTS": "ok.example bad/name"})
        self.assertEqual(r.returncode, 125)
        self.assertIn("not a host name: bad/name", r.stderr)
        for env, script, out in cases:
            with self.subTest(env=env):
                r = sandbox(script, env=env)
                self.assertEqual((r.returncode, r.stdout), (0, out), r.stderr)

    def test_keep_leaves_the_folder(self):
        r = sandbox('echo "$SANDBOX_DIR"', env={"SANDBOX_KEEP": "1"})
        root = Path(r.stdout.strip())
        self.addCleanup(subprocess.run, ["rm", "-rf", str(root)])
        self.assertTrue((root / "pki" / "ca.crt").exists())
        self.assertIn(f"kept {root}", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
