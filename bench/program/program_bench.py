"""Whole-program figures, each against a reference run in the same invocation, runs
interleaved A B A B, every run of a program with a fresh HOME and XDG folders. Runs inside
tests/support/sandbox.sh (bench/program/run.sh starts it there):

  startup   exec to the panel page's first script: velmo-orvanta against MiniBrowser
  memory    the sum of peak resident memory of the program and every process it starts,
            once the page has loaded: velmo-orvanta against MiniBrowser
  delivery  update chunks through velmo_update_chunk against the same texts through
            velmo_update_begin, which refuses them as a file name

MiniBrowser runs with the two engine variables that velmo-orvanta sets for itself, so both
sides run the same engine configuration.
"""

import argparse
import json
import os
import signal
import statistics
import sys
import time
import urllib.parse
from pathlib import Path

import e2e

HERE = Path(__file__).resolve().parent
PAGES = HERE / "pages"
PANEL = "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2"
MINIBROWSER = os.environ.get("VELMO_MINIBROWSER", "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
ENGINE_ENV = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}


def fresh_env(**extra):
    """The sandbox environment with a HOME, XDG folders and TMPDIR of their own."""
    d = e2e.fresh_dir("run")
    dirs = {}
    for var, name in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                      ("XDG_CONFIG_HOME", "config"), ("TMPDIR", "tmp")):
        (d / name).mkdir()
        dirs[var] = str(d / name)
    return e2e.env(**dirs, **extra)


def command(side, address):
    if side == "program":
        return [e2e.program(), address], fresh_env()
    return [MINIBROWSER, address], fresh_env(**ENGINE_ENV)


def group_gone(pid):
    try:
        os.killpg(pid, 0)
        return False
    except ProcessLookupError:
        return True


def stop(proc):
    """Ends the run and waits until every process of its group is gone, so that the next
    run starts on a machine as quiet as this one was."""
    proc.stop(grace=5)
    e2e.wait_for(lambda: group_gone(proc.pid), timeout=20, what="the run's processes to end")


def processes_of(root):
    """(pid, name, peak resident kB) of root and every process that it started."""
    procs = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            status = (entry / "status").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        try:  # the whole program name; the one in stat is cut at 15 characters
            name = Path((entry / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")).name or name
        except OSError:
            pass
        fields = stat[stat.rindex(")") + 2:].split()
        ppid, session = int(fields[1]), int(fields[3])
        hwm = next((int(l.split()[1]) for l in status.splitlines() if l.startswith("VmHWM:")), 0)
        procs[int(entry.name)] = (ppid, session, name, hwm)
    # A child that set up a session of its own is still found through its parent.
    mine = {root}
    grew = True
    while grew:
        grew = False
        for pid, (ppid, session, _, _) in procs.items():
            if pid not in mine and (ppid in mine or session == root):
                mine.add(pid)
                grew = True
    return [(pid, procs[pid][2], procs[pid][3]) for pid in sorted(mine) if pid in procs]


def sides(rounds):
    """A B, B A, A B, ...: each side goes first as often as the other."""
    for r in range(rounds):
        yield ("program", "engine") if r % 2 == 0 else ("engine", "program")


def table(rows, unit):
    """rows: (figure, program values, reference values, per-run ratios)."""
    print(f"{'figure':34} {'velmo-orvanta':>14} {'reference':>12} {'ratio':>7} {'ratio min-max':>15}")
    for name, a, b, ratios in rows:
        print(f"{name:34} {statistics.median(a):12.1f}{unit:>2} {statistics.median(b):10.1f}{unit:>2} "
              f"{statistics.median(ratios):7.2f} {min(ratios):7.2f}-{max(ratios):.2f}")


def launch_until(host, side, kind, timeout=90):
    """Starts one side on the panel page; gives (exec time, the page's report of kind, proc)."""
    since = len(host.reports())
    cmd, env = command(side, PANEL)
    t0 = time.time()
    proc = e2e.spawn(cmd, env=env)
    try:
        seen = host.wait_report(lambda d: d.get("kind") == kind, timeout=timeout, since=since)
    except e2e.E2EError:
        stop(proc)
        raise e2e.E2EError(f"{side}: no {kind} report\n{proc.stderr()[-2000:]}") from None
    return t0, seen, proc


def bench_startup(args):
    times = {"program": [], "engine": []}
    with e2e.start_host(panel=PAGES / "panel.html") as host:
        for r, order in enumerate(sides(args.runs + 1)):
            for side in order:
                t0, seen, proc = launch_until(host, side, "first-script")
                stop(proc)
                if r > 0:  # the first pair warms the file cache
                    times[side].append((seen["t"] / 1000 - t0) * 1000)
    ratios = [a / b for a, b in zip(times["program"], times["engine"])]
    print(f"start-up: exec to the panel page's first script, {args.runs} runs each, interleaved; medians")
    table([("exec to first script (ms)", times["program"], times["engine"], ratios)], "")
    print("reference: MiniBrowser on the same page; ratio = velmo-orvanta / MiniBrowser (lower is better)")


def bench_memory(args):
    total = {"program": [], "engine": []}
    parts = {"program": {}, "engine": {}}
    with e2e.start_host(panel=PAGES / "panel.html") as host:
        for r, order in enumerate(sides(args.runs)):
            for side in order:
                _, _, proc = launch_until(host, side, "loaded")
                time.sleep(args.settle)
                found = processes_of(proc.pid)
                stop(proc)
                total[side].append(sum(kb for _, _, kb in found) / 1024)
                for _, name, kb in found:
                    parts[side].setdefault(name, []).append(kb / 1024)
    ratios = [a / b for a, b in zip(total["program"], total["engine"])]
    print(f"peak memory: sum of peak resident memory once the page has loaded, {args.runs} runs each, "
          f"interleaved; medians")
    table([("all processes (MiB)", total["program"], total["engine"], ratios)], "")
    for side, label in (("program", "velmo-orvanta"), ("engine", "MiniBrowser")):
        each = ", ".join(f"{name} {statistics.median(v):.0f} MiB" for name, v in sorted(parts[side].items()))
        print(f"  {label}: {each}")
    print("reference: MiniBrowser on the same page; ratio = velmo-orvanta / MiniBrowser (lower is better)")


# Chunk size: (bytes, chunks per round), about 24 to 32 MiB a round.
SIZES = {"64KiB": (64 << 10, 512), "1MiB": (1 << 20, 24), "8MiB": (8 << 20, 4)}


def bench_delivery(args):
    rows = []
    with e2e.start_host(panel=PAGES / "delivery.html") as host:
        for name in args.sizes:
            size, chunks = SIZES[name]
            query = urllib.parse.urlencode({"size": size, "chunks": chunks, "rounds": args.rounds,
                                            "listen": 0 if args.no_listen else 1})
            since = len(host.reports())
            proc = e2e.spawn([e2e.program(), "https://app.velmo.io/app/orvanta?" + query], env=fresh_env())
            try:
                seen = host.wait_report(lambda d: d.get("kind") in ("delivery", "crash"), timeout=600,
                                        since=since)
            finally:
                stop(proc)
            if seen["kind"] != "delivery":
                raise e2e.E2EError(f"delivery of {name} chunks failed: {seen}\n{proc.stderr()[-2000:]}")
            mib = size * chunks / (1 << 20)
            chunk = [mib / (row["chunk"] / 1000) for row in seen["rows"]]
            bare = [mib / (row["bare"] / 1000) for row in seen["rows"]]
            ratios = [row["bare"] / row["chunk"] for row in seen["rows"]]
            rows.append((f"{name} chunks x{chunks} (MiB/s)", chunk, bare, ratios))
    print(f"update delivery through the real program, {args.rounds} rounds per size, interleaved; medians "
          f"({'no progress listener' if args.no_listen else 'the page listens to the progress event'})")
    table(rows, "")
    print("reference: the same texts through velmo_update_begin refused as a file name; "
          "ratio = delivery / reference (goal >= 0.90)")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="figure", required=True)
    s = sub.add_parser("startup")
    s.add_argument("--runs", type=int, default=15)
    s.set_defaults(run=bench_startup)
    m = sub.add_parser("memory")
    m.add_argument("--runs", type=int, default=7)
    m.add_argument("--settle", type=float, default=1.0, help="seconds between the load and the reading")
    m.set_defaults(run=bench_memory)
    d = sub.add_parser("delivery")
    d.add_argument("--rounds", type=int, default=15)
    d.add_argument("--sizes", nargs="+", choices=list(SIZES), default=list(SIZES))
    d.add_argument("--no-listen", action="store_true", help="the page does not listen to the progress event")
    d.set_defaults(run=bench_delivery)
    args = p.parse_args()
    args.run(args)


if __name__ == "__main__":
    sys.exit(main())
