#!/usr/bin/env python3
"""Measures the page bridge in the real web view beside a bare scheme in the same web view (the floor).

Runs the benchmark program (bench/bridge/main.cpp) under Xvfb and openbox against a local server on
localhost:5173 (tests/browser/harness.py). The first page measures invokes over the bridge scheme beside
the bare "bench" scheme; the second, whose content-security policy blocks the bridge scheme, measures
invokes over the message channel beside the same floor. The pages time with performance.now() and
report to the server. Bridge and floor take turns (round trips in short slices, transfers call by call),
so that other load on the machine weighs on both alike; round trips count over all slices, transfers by
their median.

    python3 bench/bridge/run.py --program build/bench/bridge/kovel-connect-bench

With --windows --against EARLIER.exe it compares the window query of two Windows test programs under Wine,
their pages shown by the stand-in runtime with Chromium as its engine.
"""

import argparse
import collections
import errno
import json
import os
import queue
import shutil
import statistics
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "browser"))
sys.dont_write_bytecode = True  # no compiled harness left in the source tree
import harness  # noqa: E402

TARGET_RATIO = 0.8
# Where each page is served; its reports are named after it.
PAGE_PATHS = {"scheme": "/", "channel": "/channel", "query": "/"}

COMMON_SCRIPT = r"""
const internals = window.__KOVEL_INTERNALS__;
const params = __PARAMS__;
let posted = 0; // calls that went over the message channel
window.addEventListener('kovel-ipc-message', () => { posted += 1; });

function report(body) {
  return fetch('/report', {method: 'POST', body: JSON.stringify(body)});
}
// The driver notes the program's CPU time at each mark before it answers; `key` names the measure.
function cpuMark(key, at) {
  return report({kind: 'cpu', key: `${location.pathname}:${key}`, at});
}
function expect(condition, what) {
  if (!condition) throw new Error(what);
}

// Round trips of `call` within about `ms`, with `inFlight` calls outstanding: {count, ms}.
async function roundTrips(call, inFlight, ms) {
  let count = 0;
  const start = performance.now();
  const deadline = start + ms;
  async function loop() {
    while (performance.now() < deadline) {
      await call();
      count += 1;
    }
  }
  await Promise.all(Array.from({length: inFlight}, loop));
  return {count, ms: performance.now() - start};
}

// Round trips per second of each named call, timed in short slices that take turns, so that other load
// on the machine weighs on each call alike: {name: {count, perSecond, slices}}. The CPU marks are
// keyed `group`/name.
async function interleavedRoundTrips(group, calls, inFlight) {
  const totals = Object.fromEntries(Object.keys(calls).map((name) => [name, {count: 0, ms: 0, slices: []}]));
  for (let slice = 0; slice < params.slices; slice += 1) {
    for (const [name, call] of Object.entries(calls)) {
      await cpuMark(`${group}/${name}`, 'start');
      const {count, ms} = await roundTrips(call, inFlight, params.sliceMs);
      await cpuMark(`${group}/${name}`, 'end');
      const total = totals[name];
      total.count += count;
      total.ms += ms;
      total.slices.push(count * 1000 / ms);
    }
  }
  return Object.fromEntries(Object.entries(totals).map(
      ([name, {count, ms, slices}]) => [name, {count, perSecond: count * 1000 / ms, slices}]));
}

// Milliseconds of each named call, `params.transfers` times. The calls take turns, in reversed order
// every other round, so that what one call leaves behind (garbage of a 10 MB answer) burdens each alike.
async function interleavedMilliseconds(calls) {
  const entries = Object.entries(calls);
  const results = Object.fromEntries(entries.map(([name]) => [name, []]));
  for (let round = 0; round < params.transfers; round += 1) {
    for (const [name, call] of round % 2 ? [...entries].reverse() : entries) {
      await cpuMark(`transfer/${name}`, 'start');
      const start = performance.now();
      await call();
      results[name].push(performance.now() - start);
      await cpuMark(`transfer/${name}`, 'end');
    }
  }
  return results;
}

const emit = () => internals.invoke('plugin:event|emit', {event: 'x'});
// A window query: answered by the window, which the UI thread owns.
const windowTitle = () => internals.invoke('plugin:window|title');
// The floor: the same body to the bare scheme and back. The Windows program has no bare scheme: there the
// floor is a small file of the program's own host, which the web view hands to the program as it does a call.
const echo = params.windows
  ? () => fetch('http://kovel.localhost/favicon.svg', {mode: 'no-cors'})
  : () => fetch('bench://localhost/echo', {method: 'POST', body: JSON.stringify({event: 'x'}),
                                           headers: {'Content-Type': 'application/json'}})
    .then((response) => response.json());

async function warmUp(call) {
  for (let i = 0; i < params.warmUp; i += 1) await call();
}

async function guarded(kind, body) {
  try {
    await report({kind, results: await body()});
  } catch (e) {
    await report({kind: 'error', page: kind, message: `${e}\n${e && e.stack}`});
  }
}
"""

SCHEME_PAGE = "<!DOCTYPE html><html><body><script>" + COMMON_SCRIPT + r"""
const payload = new Uint8Array(params.payloadBytes).map((_, i) => i);
const BYTES_REFUSAL = 'command close expected a value for key rid but the IPC call used a bytes payload';
async function sendBytes() {
  try {
    await internals.invoke('plugin:resources|close', payload);
  } catch (e) {
    if (e === BYTES_REFUSAL) return;
    throw new Error('unexpected answer to the bytes payload: ' + e);
  }
  throw new Error('the bytes payload was accepted');
}
const discard = () => fetch('bench://localhost/discard', {method: 'POST', body: payload,
                                                         headers: {'Content-Type': 'application/octet-stream'}})
  .then((response) => response.text());

async function answerByChannel() {
  let received;
  const arrived = new Promise((resolve) => { received = resolve; });
  const channel = internals.transformCallback(received, true);
  const started = await fetch(`bench://localhost/channel?id=${channel}&bytes=${params.jsonBytes}`);
  expect(started.ok, 'the bench scheme refused to send on the channel: ' + await started.text());
  const {message} = await arrived;
  expect(Array.isArray(message) && message.length > params.jsonBytes / 4, 'the channel answer is not the array');
}
async function answerByScheme() {
  const answer = await fetch(`bench://localhost/json?bytes=${params.jsonBytes}`).then((r) => r.json());
  expect(Array.isArray(answer) && answer.length > params.jsonBytes / 4, 'the bench answer is not the array');
}

guarded('scheme', async () => {
  expect(await emit() === null, 'plugin:event|emit did not answer null');
  expect((await echo()).event === 'x', 'the echo scheme did not echo');
  expect(typeof await windowTitle() === 'string', 'plugin:window|title did not answer a text');
  await warmUp(emit);
  await warmUp(windowTitle);
  await warmUp(echo);
  const trips = {
    sequential: await interleavedRoundTrips('sequential', {invoke: emit, windowQuery: windowTitle, floor: echo}, 1),
    inFlight: await interleavedRoundTrips('inFlight', {invoke: emit, floor: echo}, params.inFlight),
  };
  await sendBytes();
  await discard();
  await answerByChannel();
  await answerByScheme();
  const transfers = {
    ...await interleavedMilliseconds({bytesPayload: sendBytes, bytesPayloadFloor: discard}),
    ...await interleavedMilliseconds({jsonAnswer: answerByChannel, jsonAnswerFloor: answerByScheme}),
  };
  expect(posted === 0, `${posted} calls went over the message channel instead of the scheme`);
  return {roundTrips: trips, milliseconds: transfers};
}).then(() => { location.href = __CHANNEL_PATH__; });
</script></body></html>"""

CHANNEL_PAGE = "<!DOCTYPE html><html><body><script>" + COMMON_SCRIPT + r"""
guarded('channel', async () => {
  expect(await emit() === null, 'plugin:event|emit did not answer null'); // the first call falls back
  await warmUp(emit);
  await warmUp(echo);
  const before = posted;
  const trips = {
    sequential: await interleavedRoundTrips('sequential', {invoke: emit, floor: echo}, 1),
    inFlight: await interleavedRoundTrips('inFlight', {invoke: emit, floor: echo}, params.inFlight),
  };
  expect(posted > before, 'no call went over the message channel');
  return {roundTrips: trips};
});
</script></body></html>"""

# The window query beside the floor, alone: what --against times in both builds, round after round.
QUERY_PAGE = "<!DOCTYPE html><html><body><script>" + COMMON_SCRIPT + r"""
guarded('query', async () => {
  expect(typeof await windowTitle() === 'string', 'plugin:window|title did not answer a text');
  await warmUp(windowTitle);
  await warmUp(echo);
  return {roundTrips: {sequential: await interleavedRoundTrips('sequential', {windowQuery: windowTitle, floor: echo}, 1)}};
});
</script></body></html>"""

SCHEME_AND_CHANNEL_PAGES = [
    ("scheme", SCHEME_PAGE, None),
    # The policy refuses fetches to the bridge scheme, so invokes take the message channel; the floor's
    # scheme stays reachable.
    ("channel", CHANNEL_PAGE, {"Content-Security-Policy": "connect-src 'self' bench:"}),
]


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the benchmark program (kovel-connect-bench)")
    parser.add_argument("--against", help="an earlier build of the program: the window query's round trip of both "
                        "is then timed in turns, --rounds times each")
    parser.add_argument("--rounds", type=int, default=5, help="turns of each build when comparing with --against")
    parser.add_argument("--output", default=os.path.join(ROOT, "build", "bench-bridge.json"))
    parser.add_argument("--slices", type=int, default=25, help="round-trip slices per measure")
    parser.add_argument("--slice-ms", type=int, default=200, help="length of one round-trip slice")
    parser.add_argument("--transfers", type=int, default=10, help="timed transfers per measure")
    parser.add_argument("--warm-up", type=int, default=300, help="calls before the round trips are timed")
    parser.add_argument("--in-flight", type=int, default=32)
    parser.add_argument("--payload-mib", type=float, default=10, help="size of the bytes payload and JSON answer")
    parser.add_argument("--windows", action="store_true",
                        help="with --against: the programs are Windows test programs (kovel-connect-test.exe), run "
                             "under Wine with the engine-backed stand-in runtime (--standin)")
    parser.add_argument("--standin", help="with --windows: the stand-in WebView2 runtime's library")
    parser.add_argument("--port-wait", type=float, default=300, help="seconds to wait for port 5173 to be free")
    return parser.parse_args()


def program_cpu_seconds(pid):
    """CPU time, user and system, of the program and its web and network processes (its children)."""
    program = str(pid)
    total = 0
    for process in os.listdir("/proc"):
        if not process.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % process) as f:
                fields = f.read().rsplit(")", 1)[1].split()  # from the state on; the name may hold spaces
        except OSError:
            continue  # ended meanwhile
        if process == program or fields[1] == program:
            total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


class CpuMarks(queue.Queue):
    """The web server's report queue, taking the pages' CPU marks aside: a mark is noted on the server's
    thread before the page's request is answered, so the page waits for it. `spent` holds the CPU seconds
    between the start and end marks of each key."""

    def __init__(self):
        super().__init__()
        self.pid = None
        self.spent = collections.defaultdict(float)
        self._started = {}

    def put(self, report, *args, **kwargs):
        if report.get("kind") != "cpu":
            return super().put(report, *args, **kwargs)
        now = program_cpu_seconds(self.pid)
        if report["at"] == "start":
            self._started[report["key"]] = now
        else:
            self.spent[report["key"]] += now - self._started.pop(report["key"])


def start_server(wait_seconds):
    """The local web server; waits while another run (a browser test) holds the port."""
    deadline = time.monotonic() + wait_seconds
    while True:
        try:
            return harness.WebServer()
        except OSError as e:
            if e.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                raise
            print("port %d is busy; waiting" % harness.PORT, file=sys.stderr)
            time.sleep(5)


def page(template, params):
    text = template.replace("__PARAMS__", json.dumps(params))
    return text.replace("__CHANNEL_PATH__", json.dumps(PAGE_PATHS["channel"]))


def run(args, program_path, pages=SCHEME_AND_CHANNEL_PAGES):
    mib = 1 << 20
    params = {
        "slices": args.slices,
        "sliceMs": args.slice_ms,
        "transfers": args.transfers,
        "warmUp": args.warm_up,
        "inFlight": args.in_flight,
        "payloadBytes": int(args.payload_mib * mib),
        "jsonBytes": int(args.payload_mib * mib),
        "windows": args.windows,
    }
    workdir = tempfile.mkdtemp(prefix="kovel-bench-")
    server = start_server(args.port_wait)
    server.reports = cpu = CpuMarks()
    display = None
    program = None
    try:
        for kind, template, headers in pages:
            server.routes[PAGE_PATHS[kind]] = harness.Route(page(template, params), headers=headers)
        display = harness.WindowsDisplay(workdir, program_path, args.standin) if args.windows else harness.Display(workdir)
        program = harness.Program(program_path, display, os.path.join(workdir, "home"))
        cpu.pid = program.process.pid
        # Per page: four round-trip measures of `slices` slices; transfers of a few hundred milliseconds.
        timeout = 120 + 4 * args.slices * args.slice_ms / 1000 + 4 * args.transfers
        reports = {}
        for kind, _, _ in pages:
            report = server.wait_report(lambda r: r.get("kind") in (kind, "error"), timeout=timeout)
            if report["kind"] == "error":
                raise RuntimeError("the %s page failed: %s" % (report["page"], report["message"]))
            reports[kind] = report["results"]
        program.terminate()
    except BaseException:
        if program:
            program.kill()
            sys.stderr.write("--- program stderr ---\n" + program.stderr())
        raise
    finally:
        if display:
            display.close()
        server.close()
        shutil.rmtree(workdir, ignore_errors=True)
    return params, reports, dict(cpu.spent)


def summarise(params, reports, cpu_spent):
    """Rows of (measure, unit, bridge, floor, CPU per operation of bridge and floor, CPU unit)."""
    mib = params["payloadBytes"] / (1 << 20)

    def trips(kind, group, name):
        measure = reports[kind]["roundTrips"][group][name]
        cpu_us = 1e6 * cpu_spent["%s:%s/%s" % (PAGE_PATHS[kind], group, name)] / measure["count"]
        return measure["perSecond"], cpu_us

    def transfer(name):
        times = reports["scheme"]["milliseconds"][name]
        cpu_ms = 1e3 * cpu_spent["%s:transfer/%s" % (PAGE_PATHS["scheme"], name)] / len(times)
        return mib * 1000 / statistics.median(times), cpu_ms

    def row(measure, unit, bridge, floor, cpu_unit):
        return measure, unit, bridge[0], floor[0], bridge[1], floor[1], cpu_unit

    in_flight = "%d in flight" % params["inFlight"]
    return [
        row("invoke over the custom scheme, sequential", "round trips/s", trips("scheme", "sequential", "invoke"),
            trips("scheme", "sequential", "floor"), "us/trip"),
        row("invoke over the custom scheme, " + in_flight, "round trips/s", trips("scheme", "inFlight", "invoke"),
            trips("scheme", "inFlight", "floor"), "us/trip"),
        row("window query (plugin:window|title), sequential", "round trips/s",
            trips("scheme", "sequential", "windowQuery"), trips("scheme", "sequential", "floor"), "us/trip"),
        row("invoke over the message channel, sequential", "round trips/s",
            trips("channel", "sequential", "invoke"), trips("channel", "sequential", "floor"), "us/trip"),
        row("invoke over the message channel, " + in_flight, "round trips/s",
            trips("channel", "inFlight", "invoke"), trips("channel", "inFlight", "floor"), "us/trip"),
        row("%g MiB bytes payload sent to a command" % mib, "MiB/s", transfer("bytesPayload"),
            transfer("bytesPayloadFloor"), "ms/transfer"),
        row("%g MiB JSON answer (channel + channel-fetch)" % mib, "MiB/s", transfer("jsonAnswer"),
            transfer("jsonAnswerFloor"), "ms/transfer"),
    ]


def print_table(rows):
    print("%-46s %-13s %9s %9s %6s   %s" % ("measure", "unit", "bridge", "floor", "ratio",
                                          "CPU of the program's processes: bridge, floor"))
    for measure, unit, bridge, floor, bridge_cpu, floor_cpu, cpu_unit in rows:
        print("%-46s %-13s %9.1f %9.1f %5.0f%%   %7.0f %7.0f %s" % (measure, unit, bridge, floor, 100 * bridge / floor,
                                                                  bridge_cpu, floor_cpu, cpu_unit))
    print("floor: the bare bench scheme in the same web view (echo for round trips, an empty answer for the"
          " payload, a prepared JSON text for the answer)")
    for measure, _, bridge, floor, *_ in rows[:2]:
        verdict = "meets" if bridge >= TARGET_RATIO * floor else "misses"
        print("%s: %.0f%% of the floor, %s the %.0f%% target" % (measure, 100 * bridge / floor, verdict,
                                                                 100 * TARGET_RATIO))


def measure(args, program_path, output):
    params, reports, cpu_spent = run(args, program_path)
    load = os.getloadavg()
    print("%s\nload average after the run (1, 5, 15 min): %.2f %.2f %.2f" % ((program_path,) + load))
    rows = summarise(params, reports, cpu_spent)
    print_table(rows)
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "w", encoding="utf-8") as out:
        json.dump({
            "program": os.path.abspath(program_path),
            "parameters": params,
            "load_average": load,
            "summary": [{"measure": m, "unit": u, "bridge": b, "floor": f, "ratio": b / f, "bridge_cpu": bc,
                         "floor_cpu": fc, "cpu_unit": cu} for m, u, b, f, bc, fc, cu in rows],
            "measurements": reports,
            "cpu_seconds": cpu_spent,
        }, out, indent=2)
    print("wrote %s" % output)


def compare_window_query(args):
    """Times the window query and the floor in this build and the earlier one, in turns, and prints the median
    round trip of each and the bridge's own share of it (the round trip less the floor's)."""
    query_page = [("query", QUERY_PAGE, None)]
    trips = {"this build": [], "earlier build": []}
    for _ in range(args.rounds):
        for build, program_path in (("this build", args.program), ("earlier build", args.against)):
            _, reports, _ = run(args, program_path, query_page)
            measured = reports["query"]["roundTrips"]["sequential"]
            trips[build].append((1e6 / measured["windowQuery"]["perSecond"], 1e6 / measured["floor"]["perSecond"]))
    medians = {}
    for build, runs in trips.items():
        query = statistics.median(q for q, _ in runs)
        own = statistics.median(q - f for q, f in runs)
        medians[build] = (query, own)
        print("%-13s window query %6.0f us per round trip, %5.0f us of it above the floor (runs: %s)" % (
            build, query, own, ", ".join("%.0f/%.0f" % run for run in runs)))
    (now, now_own), (then, then_own) = medians["this build"], medians["earlier build"]
    print("the window query's round trip takes %.2f x the earlier build's; its part above the floor %.2f x" % (
        now / then, now_own / then_own))


def main():
    args = parse_args()
    if args.windows and not args.against:
        sys.exit("--windows compares the window query of two builds: name the earlier one with --against")
    if not args.windows:
        measure(args, args.program, args.output)
    if args.against:
        print()
        compare_window_query(args)


if __name__ == "__main__":
    main()
