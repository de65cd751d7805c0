"""Helpers for end-to-end tests that run inside tests/support/sandbox.sh.

    import e2e
    with e2e.start_host(fixtures=HERE / "pages", panel=HERE / "pages/panel.html") as host:
        res = e2e.run([e2e.program(), "--velmo-signin-state"], timeout=30)
        app = e2e.spawn([e2e.program()], env=e2e.env(VELMO_SHARED_SIGNIN="0"))
        seen = host.wait_report(lambda d: d.get("kind") == "boot", timeout=30)
        app.stop()

See README.md beside this file for the whole list.
"""

import ctypes
import itertools
import json
import os
import signal
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.request
from dataclasses import dataclass
from pathlib import Path

SUPPORT_DIR = Path(__file__).resolve().parent
APP_HOST = "app.velmo.io"
_counter = itertools.count(1)


class E2EError(AssertionError):
    """A harness step failed; an AssertionError so test runners report it as a failure."""


def sandbox_dir() -> Path:
    d = os.environ.get("SANDBOX_DIR")
    if not d:
        raise E2EError("not inside the sandbox: run the test through tests/support/sandbox.sh")
    return Path(d)


def fresh_dir(name: str = "dir") -> Path:
    """A new empty folder under the sandbox folder (unique within this process)."""
    d = sandbox_dir() / "t" / f"{os.getpid()}-{next(_counter)}-{name}"
    d.mkdir(parents=True)
    return d


def program() -> str:
    """The program under test, as the e2e CMake function passes it (VELMO_ORVANTA)."""
    p = os.environ.get("VELMO_ORVANTA")
    if not p or not os.access(p, os.X_OK):
        raise E2EError(f"VELMO_ORVANTA does not name an executable: {p!r}")
    return p


def env(**changes) -> dict:
    """The sandbox environment with changes; a value of None removes the variable."""
    e = dict(os.environ)
    for k, v in changes.items():
        if v is None:
            e.pop(k, None)
        else:
            e[k] = str(v)
    return e


def wait_for(fn, timeout: float = 20, interval: float = 0.05, what: str = "condition"):
    """Calls fn until it gives a truthy value, which is returned; raises after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        v = fn()
        if v:
            return v
        if time.monotonic() >= deadline:
            raise E2EError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


# ---------------------------------------------------------------- processes

@dataclass
class Result:
    returncode: int | None  # None when it had to be killed
    stdout: str
    stderr: str
    timed_out: bool = False

    def __str__(self):
        return (f"exit {self.returncode}{' (timed out)' if self.timed_out else ''}\n"
                f"--- stdout\n{self.stdout}--- stderr\n{self.stderr}")


def _kill_group(p: subprocess.Popen, grace: float):
    # The program starts children of its own (web processes); they share its group.
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(p.pid, sig)
        except ProcessLookupError:
            return
        try:
            p.wait(grace)
            return
        except subprocess.TimeoutExpired:
            continue


class Proc:
    """A program running in the background; its output goes to files, never a full pipe."""

    def __init__(self, cmd, env=None, cwd=None):
        self.dir = fresh_dir("proc")
        self._out = open(self.dir / "stdout", "wb")
        self._err = open(self.dir / "stderr", "wb")
        self.cmd = [str(c) for c in cmd]
        self.popen = subprocess.Popen(self.cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                      stdout=self._out, stderr=self._err, start_new_session=True)

    @property
    def pid(self):
        return self.popen.pid

    def alive(self) -> bool:
        return self.popen.poll() is None

    def stdout(self) -> str:
        return (self.dir / "stdout").read_text(errors="replace")

    def stderr(self) -> str:
        return (self.dir / "stderr").read_text(errors="replace")

    def wait_stderr(self, text: str, timeout: float = 20) -> str:
        """Waits until text appears on its stderr; gives the whole stderr."""
        return wait_for(lambda: text in self.stderr() and self.stderr(), timeout, what=f"stderr line {text!r}")

    def wait(self, timeout: float = 20) -> Result:
        """Waits for it to end by itself; kills it and marks timed_out after timeout."""
        timed_out = False
        try:
            self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            _kill_group(self.popen, 2)
        return self._result(timed_out)

    def stop(self, grace: float = 3) -> Result:
        """Ends it (SIGTERM to its group, then SIGKILL) and gives its output."""
        if self.alive():
            _kill_group(self.popen, grace)
        else:
            try:  # its children may outlive it
                os.killpg(self.popen.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return self._result(False)

    def _result(self, timed_out):
        self._out.close()
        self._err.close()
        rc = None if timed_out else self.popen.returncode
        return Result(rc, self.stdout(), self.stderr(), timed_out)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def spawn(cmd, env=None, cwd=None) -> Proc:
    return Proc(cmd, env=env, cwd=cwd)


def run(cmd, env=None, timeout: float = 60, input: bytes | str | None = None, cwd=None) -> Result:
    """Runs cmd to its end (killed after timeout seconds) and gives its exit code and output."""
    cmd = [str(c) for c in cmd]
    p = subprocess.Popen(cmd, env=env, cwd=cwd, start_new_session=True,
                         stdin=subprocess.PIPE if input is not None else subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    data = input.encode() if isinstance(input, str) else input
    try:
        out, err = p.communicate(data, timeout=timeout)
        return Result(p.returncode, out.decode(errors="replace"), err.decode(errors="replace"))
    except subprocess.TimeoutExpired:
        _kill_group(p, 2)
        out, err = p.communicate()
        return Result(None, out.decode(errors="replace"), err.decode(errors="replace"), True)


# ---------------------------------------------------------------- https

def tls_context() -> ssl.SSLContext:
    """Trusts the sandbox's test CA only."""
    return ssl.create_default_context(cafile=os.environ.get("SANDBOX_CA_CERT") or None)


def fetch(url: str, method: str = "GET", body=None, headers=None, timeout: float = 10):
    """(status, headers, body bytes) of one request; HTTP error statuses are returned, not raised."""
    data = json.dumps(body).encode() if isinstance(body, (dict, list)) else body
    if isinstance(data, str):
        data = data.encode()
    req = urllib.request.Request(url, data=data, method=method, headers=headers or {})
    if isinstance(body, (dict, list)):
        req.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(req, timeout=timeout, context=tls_context()) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


# ---------------------------------------------------------------- the platform host

class Host:
    """The emulated platform host (platform_host.py) running in the sandbox."""

    def __init__(self, fixtures=None, panel=None, script=None, http=False, port=443, extra_args=()):
        self.dir = fresh_dir("host")
        self.port = port
        self.requests_path = self.dir / "requests.jsonl"
        self.reports_path = self.dir / "reports.jsonl"
        self.script_path = self.dir / "script.json"
        if script is not None:
            self.script_path.write_text(json.dumps(script))
        ready = self.dir / "ready"
        cmd = [sys.executable, str(SUPPORT_DIR / "platform_host.py"), "--state", str(self.dir),
               "--port", str(port), "--ready-file", str(ready)]
        if fixtures:
            cmd += ["--fixtures", str(fixtures)]
        if panel:
            cmd += ["--panel", str(panel)]
        if http:
            cmd += ["--http"]
        cmd += list(extra_args)
        sandbox_dir()
        self.proc = Proc(cmd)
        try:
            wait_for(lambda: ready.exists() or not self.proc.alive(), 30, what="the platform host")
        except E2EError:
            self.proc.stop()
            raise
        if not self.proc.alive():
            raise E2EError("the platform host did not start:\n" + self.proc.stderr())

    def url(self, path: str = "/", host: str = APP_HOST) -> str:
        port = "" if self.port == 443 else f":{self.port}"
        return f"https://{host}{port}{path}"

    def set_script(self, script: dict):
        """Replaces the scripted replies (counters of reply lists restart)."""
        status, _, _ = fetch(self.url("/__script"), "POST", script)
        if status != 200:
            raise E2EError(f"POST /__script gave {status}")

    @staticmethod
    def _lines(p: Path):
        if not p.exists():
            return []
        return [json.loads(l) for l in p.read_text(encoding="utf-8").splitlines() if l.strip()]

    def requests(self, path: str | None = None, method: str | None = None) -> list[dict]:
        """Logged requests (method, path, query, args, headers lower-cased, body, json), oldest first.
        The harness's own /__ paths are left out."""
        out = [r for r in self._lines(self.requests_path) if not r["path"].startswith("/__")]
        return [r for r in out if (path is None or r["path"] == path) and (method is None or r["method"] == method)]

    def wait_request(self, pred, timeout: float = 20) -> dict:
        return wait_for(lambda: next((r for r in self.requests() if pred(r)), None), timeout, what="a matching request")

    def reports(self, raw: bool = False) -> list:
        """What pages posted to /__report: the posted JSON values (raw: with time, origin, referer, host)."""
        items = self._lines(self.reports_path)
        return items if raw else [i["data"] for i in items]

    def wait_report(self, pred=lambda d: True, timeout: float = 20, since: int = 0):
        """The first report at index >= since for which pred(data) holds."""
        def find():
            for d in self.reports()[since:]:
                if pred(d):
                    return (d,)
            return None
        return wait_for(find, timeout, what="a matching report")[0]

    def stop(self):
        self.proc.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def start_host(fixtures=None, panel=None, script=None, http=False, port=443, extra_args=()) -> Host:
    """Starts platform_host.py and waits until it listens. script: {path: reply or [replies]}."""
    return Host(fixtures, panel, script, http, port, extra_args)


# ---------------------------------------------------------------- display

def screenshot(path) -> Path:
    """Saves the whole X display as a PNG."""
    path = Path(path)
    r = run(["import", "-window", "root", str(path)], timeout=30)
    if r.returncode != 0:
        raise E2EError(f"screenshot failed: {r}")
    return path


def click(x: int, y: int, button: int = 1):
    """A real mouse click at (x, y) on the X display, through the XTEST extension: the page
    sees it as a person's click (a user gesture), which a script's element.click() is not."""
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        raise E2EError("cannot open the X display")
    try:
        xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
        xtst.XTestFakeButtonEvent(display, button, 1, 0)
        xtst.XTestFakeButtonEvent(display, button, 0, 0)
    finally:
        x11.XCloseDisplay(display)  # flushes the events


# ---------------------------------------------------------------- Secret Service (secret-tool)
# secret-tool passes the secret's bytes through unchanged both ways (stored as
# text/plain), so exact UTF-16LE blobs can be written and read back with it.

def _attr_args(attrs: dict) -> list[str]:
    if not attrs:
        raise E2EError("secret items need at least one attribute")
    return [x for k, v in attrs.items() for x in (str(k), str(v))]


def utf16le(text: str) -> bytes:
    return text.encode("utf-16-le")


def secret_store(attrs: dict, secret: bytes | str, label: str = "e2e item"):
    """Stores an item (str is stored as its UTF-8 bytes; pass utf16le(...) for the product's form)."""
    data = secret.encode() if isinstance(secret, str) else secret
    r = run(["secret-tool", "store", "--label", label] + _attr_args(attrs), input=data, timeout=20)
    if r.returncode != 0:
        raise E2EError(f"secret-tool store failed: {r}")


def secret_lookup(attrs: dict) -> bytes | None:
    """The exact bytes of the first matching item, or None when there is none."""
    try:
        p = subprocess.run(["secret-tool", "lookup"] + _attr_args(attrs), stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        raise E2EError("secret-tool lookup waited 20 s (a locked keyring waits for a prompt)") from None
    if p.returncode != 0:
        if p.stderr.strip():
            raise E2EError("secret-tool lookup failed: " + p.stderr.decode(errors="replace"))
        return None
    return p.stdout


def secret_count(attrs: dict) -> int:
    """How many items carry these attributes (unlocked ones)."""
    r = run(["secret-tool", "search", "--all", "--unlock"] + _attr_args(attrs), timeout=20)
    return sum(1 for line in (r.stdout + r.stderr).splitlines() if line.startswith("[/"))


def secret_clear(attrs: dict):
    """Removes every matching item (nothing to remove is fine)."""
    run(["secret-tool", "clear"] + _attr_args(attrs), timeout=20)


# ---------------------------------------------------------------- the keyring itself
# secret-tool waits for an unlock prompt that never comes once the keyring is
# locked or gone; these talk to the Secret Service directly instead.

_SECRETS = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets"]
_LOGIN = "/org/freedesktop/secrets/collection/login"


def _secrets_call(path: str, method: str, *args: str) -> str:
    r = run(_SECRETS + [path, method, *args], timeout=20)
    if r.returncode != 0:
        raise E2EError(f"{method} failed: {r}")
    return r.stdout


def keyring_state() -> str:
    """"unlocked", "locked" or "none" (no default collection)."""
    out = _secrets_call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias", "string:default")
    path = out.split('object path "')[1].split('"')[0]
    if path == "/":
        return "none"
    out = _secrets_call(path, "org.freedesktop.DBus.Properties.Get",
                        "string:org.freedesktop.Secret.Collection", "string:Locked")
    return "locked" if "boolean true" in out else "unlocked"


def keyring_lock():
    """Locks the default keyring; it cannot be unlocked again in this sandbox (no prompter)."""
    _secrets_call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock", f"array:objpath:{_LOGIN}")


def keyring_delete():
    """Deletes the default keyring with its items, so there is no default collection."""
    _secrets_call(_LOGIN, "org.freedesktop.Secret.Collection.Delete")
