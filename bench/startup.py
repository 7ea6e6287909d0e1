#!/usr/bin/env python3
"""Start-up, memory and idle CPU of the program beside the bare web views of bench/baseline: the baseline
(through the same splash page) and, with --direct, the direct reference (the remote page at once).

Each run starts one of them with fresh folders under Xvfb and openbox against a local server on
localhost:5173 (tests/browser/harness.py) and measures, from the moment of exec:
  - splash: until the splash page sends the window on (the server receives the remote page's request);
  - remote load: until the remote page's load event, as the page reports it (performance.timeOrigin +
    performance.now(), the same wall clock);
  - the steps in between, from the programs' start-up trace (KOVEL_DEBUG_STARTUP) and the remote page's
    navigation timing: the window mapped, the web process's first navigation decision (it is ready), the
    splash page's request reaching its scheme handler, committed and loaded, the remote navigation's
    decision and start (the splash page sending the window on), its response's first byte, the remote
    page committed;
  - peak RSS and PSS of the whole process tree (the web view's own processes included), sampled from /proc
    until two seconds after the load;
  - idle CPU: the tree's CPU time over ten seconds once the page has settled, as a share of one core
    (a shorter window is below the resolution of the kernel's clock ticks).
The programs take turns, so that other load on the machine weighs on all alike; the table gives medians
and the ratios program / reference. The local server answers at once; --connect-latency holds each new
connection's answer until it is that old, as the handshakes of a connection over a real network would,
so that the effect of opening the connection early shows.

    python3 bench/startup.py --program P --baseline B [--direct D] [--runs N] [--json out.json]
                             [--connect-latency MS]
"""

import argparse
import json
import os
import re
import signal
import statistics
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "browser"))
sys.dont_write_bytecode = True
import harness  # noqa: E402

REMOTE_PAGE = """<!DOCTYPE html><html><head><title>Remote</title></head><body><p>remote application</p>
<script>
addEventListener('load', () => {
  const navigation = performance.getEntriesByType('navigation')[0];
  fetch('/report', {method: 'POST', body: JSON.stringify({
    kind: 'loaded', at: performance.timeOrigin + performance.now(), navigation_at: performance.timeOrigin,
    response_at: performance.timeOrigin + navigation.responseStart})});
});
</script></body></html>"""

TICKS = os.sysconf("SC_CLK_TCK")
IDLE_SECONDS = 10
PAGE_SIZE_KB = os.sysconf("SC_PAGE_SIZE") // 1024


def process_tree(root):
    """The pid and every descendant of it that is still alive."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except (OSError, IndexError):
                pass
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def session_members(session):
    """The processes still alive in the session that a run started (its web processes included)."""
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[3]) == session and fields[0] != "Z":
                    members.append(int(entry))
            except (OSError, IndexError):
                pass
    return members


def memory_kb(pids):
    """(RSS, PSS) summed over the processes, in KiB."""
    rss = pss = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError):
            pass
    return total


def trace_steps(stderr):
    """[(step, scheme, wall-clock ms)] from the start-up trace, in order."""
    steps = []
    for line in stderr.splitlines():
        match = re.match(r"Kovel Connect: startup: (\S+) (\S+) at ([0-9.]+)$", line)
        if match:
            step, origin, at = match.groups()
            steps.append((step, origin.split(":", 1)[0], float(at)))
    return steps


def first(steps, step, scheme="-", after=0):
    return next(at for name, on, at in steps if name == step and on == scheme and at >= after)


def one_run(test, executable, home_name):
    test.server.routes["/"] = harness.Route(REMOTE_PAGE)
    while not test.server.requests.empty():
        test.server.requests.get()
    started = time.time()
    program = harness.Program(executable, test.display, os.path.join(test.workdir, home_name),
                              extra_env={"KOVEL_DEBUG_STARTUP": "1"})
    peak_rss = peak_pss = 0
    splash_at = loaded_at = report = None
    deadline = time.monotonic() + 60
    while loaded_at is None or time.time() < loaded_at / 1000 + 2:
        if time.monotonic() > deadline:
            program.kill()
            raise AssertionError("%s: the remote page did not load" % executable)
        rss, pss = memory_kb(process_tree(program.process.pid))
        peak_rss, peak_pss = max(peak_rss, rss), max(peak_pss, pss)
        while splash_at is None and not test.server.requests.empty():
            request = test.server.requests.get()
            if request["path"] == "/":
                splash_at = request["at"]
        if loaded_at is None and not test.server.reports.empty():
            report = test.server.reports.get()
            loaded_at = report["at"]
        time.sleep(0.05)
    time.sleep(1)
    tree = process_tree(program.process.pid)
    before = cpu_ticks(tree)
    time.sleep(IDLE_SECONDS)
    idle_cpu = (cpu_ticks(tree) - before) / TICKS / IDLE_SECONDS
    program.terminate()
    # The next run starts once this one's processes have all ended, so that none of them takes its time.
    deadline = time.monotonic() + 20
    while session_members(program.process.pid):
        if time.monotonic() > deadline:
            left = session_members(program.process.pid)
            os.killpg(program.process.pid, signal.SIGKILL)
            raise AssertionError("%s: processes outlived the program: %s" % (executable, left))
        time.sleep(0.05)
    steps = trace_steps(program.stderr())
    since_exec = lambda at: at - started * 1000  # noqa: E731
    # The remote page's load starts with the last load-started before it commits (WebKit still names the
    # splash page's address then).
    remote_commit = next(at for name, on, at in steps if name == "load-committed" and on.startswith("http"))
    remote_start = max(at for name, _, at in steps if name == "load-started" and at <= remote_commit)
    # The first navigation decision is the first word from the new web process: it is ready.
    result = {"web_view_made_ms": since_exec(first(steps, "web-view-made")),
              "window_mapped_ms": since_exec(first(steps, "window-mapped")),
              "first_decision_ms": since_exec(next(at for name, _, at in steps if name == "navigation-decision")),
              "first_load_start_ms": since_exec(next(at for name, _, at in steps if name == "load-started"))}
    if any(on == "kovel" and name == "load-committed" for name, on, _ in steps):
        result["splash_request_ms"] = since_exec(first(steps, "scheme-request", "kovel"))
        result["splash_commit_ms"] = since_exec(first(steps, "load-committed", "kovel"))
        result["splash_finish_ms"] = since_exec(first(steps, "load-finished", "kovel"))
    result.update({
        # The window connects ahead by asking for the remote origin first, a navigation that the splash page
        # supersedes at once: the remote page's own decision is the first once the splash page is in.
        "remote_decision_ms": since_exec(first(steps, "navigation-decision", "http",
                                               after=next((at for name, on, at in steps
                                                           if name == "load-committed" and on == "kovel"), 0))),
        "remote_navigation_ms": since_exec(report["navigation_at"]),
        "remote_load_start_ms": since_exec(remote_start),
        "splash_ms": (splash_at - started) * 1000,
        "remote_response_ms": since_exec(report["response_at"]),
        "remote_commit_ms": since_exec(remote_commit),
        "remote_load_ms": loaded_at - started * 1000,
        "peak_rss_mb": peak_rss / 1024, "peak_pss_mb": peak_pss / 1024, "idle_cpu_percent": idle_cpu * 100})
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--direct")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--json")
    parser.add_argument("--connect-latency", type=float, default=0,
                        help="milliseconds each new connection to the server takes before it answers")
    args = parser.parse_args()
    sys.argv = [sys.argv[0], "--program", args.program]  # what harness.BrowserTest reads
    contenders = [("baseline", args.baseline)] + ([("direct", args.direct)] if args.direct else [])
    contenders.append(("program", args.program))
    runs = {name: [] for name, _ in contenders}
    with harness.BrowserTest() as test:
        test.server.connect_latency = args.connect_latency / 1000
        for i in range(args.runs):
            for name, executable in contenders:
                runs[name].append(one_run(test, executable, "%s-%d" % (name, i)))
    medians = {name: {key: statistics.median(r[key] for r in results) for key in results[0]}
               for name, results in runs.items()}
    medians = {name: {key: m.get(key) for key in medians["program"]} for name, m in medians.items()}
    references = [name for name, _ in contenders if name != "program"]
    print("%-18s %10s" % ("start-up, memory", "program") + "".join(" %10s %8s" % (name, "ratio") for name in references))
    for key in medians["program"]:
        p = medians["program"][key]
        line = "%-18s %10.1f" % (key, p)
        for name in references:
            b = medians[name][key]
            line += " %10s %8s" % ("-", "-") if b is None else " %10.1f %8s" % (b, "%.2f" % (p / b) if b else "-")
        print(line)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"medians": medians, "runs": runs}, f, indent=2)


if __name__ == "__main__":
    main()
