#!/usr/bin/env python3
"""Joins the start-up tables (connections at once, then taking 100 ms) and Google Benchmark's outputs into one JSON document on standard output, and
prints the ratios the targets are about to standard error."""

import json
import sys

startup_path, connect_path, *benchmark_paths = sys.argv[1:]
with open(startup_path) as f:
    startup = json.load(f)["medians"]
with open(connect_path) as f:
    startup_slow_connections = json.load(f)["medians"]
benchmarks = {}
for path in benchmark_paths:
    with open(path) as f:
        for entry in json.load(f)["benchmarks"]:
            benchmarks[entry["name"]] = {key: entry[key] for key in ("real_time", "time_unit", "bytes_per_second",
                                                                    "rss_before_mib", "peak_rss_mib",
                                                                    "peak_growth_mib") if key in entry}

program, baseline = startup["program"], startup["baseline"]
ratios = {
    "remote_load": program["remote_load_ms"] / baseline["remote_load_ms"],
    "peak_pss_vs_baseline_plus_10mb": program["peak_pss_mb"] / (baseline["peak_pss_mb"] * 1.05 + 10),
    "idle_cpu_over_baseline_percent": program["idle_cpu_percent"] - baseline["idle_cpu_percent"],
    "minisign_vs_libsodium": benchmarks["BM_MinisignVerify"]["bytes_per_second"]
    / benchmarks["BM_LibsodiumBlake2bEd25519"]["bytes_per_second"],
    "download_512mib_peak_rss_growth_mib": benchmarks["BM_DownloadPeakRss/iterations:1/real_time"]["peak_growth_mib"],
}
if "direct" in startup:
    direct = startup["direct"]
    ratios["remote_load_vs_direct"] = program["remote_load_ms"] / direct["remote_load_ms"]
    ratios["peak_pss_over_direct_mb"] = program["peak_pss_mb"] - direct["peak_pss_mb"]
    print("remote load, program / direct: %.2f (target at most 1.05)" % ratios["remote_load_vs_direct"],
          file=sys.stderr)
    print("peak PSS, program - direct: %.1f MB (target at most 10)" % ratios["peak_pss_over_direct_mb"],
          file=sys.stderr)
if "direct" in startup_slow_connections:
    ratios["remote_load_vs_direct_slow_connections"] = (startup_slow_connections["program"]["remote_load_ms"]
                                                        / startup_slow_connections["direct"]["remote_load_ms"])
    print("remote load, program / direct, connections taking 100 ms: %.2f"
          % ratios["remote_load_vs_direct_slow_connections"], file=sys.stderr)
print("remote load, program / baseline: %.2f (target at most 1.10)" % ratios["remote_load"], file=sys.stderr)
print("peak PSS / (1.05 x baseline + 10 MB): %.2f (target at most 1.00)" % ratios["peak_pss_vs_baseline_plus_10mb"],
      file=sys.stderr)
print("idle CPU, program - baseline: %.2f%% of a core (target at most 0.5)" % ratios["idle_cpu_over_baseline_percent"],
      file=sys.stderr)
print("minisign / libsodium: %.2f (target at least 0.90)" % ratios["minisign_vs_libsodium"], file=sys.stderr)
print("peak RSS growth during a 512 MiB download: %.1f MiB (target at most 32)"
      % ratios["download_512mib_peak_rss_growth_mib"], file=sys.stderr)
json.dump({"startup": startup, "startup_slow_connections": startup_slow_connections, "benchmarks": benchmarks, "ratios": ratios}, sys.stdout, indent=2)
