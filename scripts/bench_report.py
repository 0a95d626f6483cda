#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures and reports norvex's performance against its peers.

Subcommands:
  wholerun    times whole program runs (norvex FILE, the pugixml program, the floor program,
              xmllint --debug / --noout FILE) in alternating rounds, on one core and with the
              free cores, each under run_all, which waits for every process a run starts and
              reports the wall time until the last ended, the CPU time of all of them and the
              largest peak resident memory; writes a JSON file.
  throughput  five processes sharing five cores (xargs -P5 under taskset): files per second
              of norvex and of the pugixml program.
  pairs       runs norvex's (plain and tuned node memory, and optionally an earlier build's)
              and pugixml's benchmark of one operation (read, write, dump, delete, delete
              after a visit, real use) as separate processes in alternating rounds, one
              corpus at a time, on one core; keeps each process's first pass apart from the
              later ones; writes a JSON file.
  mechanisms  what each fast path buys: the reference with the path switched off and the
              variant with it, in alternating processes (the tuned memory, compact attributes
              and folding, folding in place, store-level destroy, passes on threads, the SSE2
              scanner against a portable build).
  report      turns norvex_bench's JSON output (and optionally the wholerun, throughput and
              pairs JSON files) into markdown tables and an SVG chart.
  docs      puts a generated markdown block into docs/performance.md between its markers.

Only the standard library is used; the chart is written as plain SVG.
"""

import argparse
import json
import os
import platform
import re
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024.0 * 1024.0
UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

READ_LIBRARIES = ["norvex", "pugixml", "rapidxml", "tinyxml2", "libxml2", "expat", "memchr"]
WRITE_LIBRARIES = ["norvex", "norvex-4t", "pugixml", "tinyxml2", "libxml2", "memcpy"]
CORPORA = ["records", "text", "attributes", "deep", "wide"]
TARGET_CORPORA = ["records", "text", "attributes"]
DUMP_TARGET_MIBS = 1000.0
COLORS = {
    "norvex": "#d62728", "pugixml": "#1f77b4", "rapidxml": "#17becf", "tinyxml2": "#2ca02c",
    "libxml2": "#9467bd", "expat": "#8c564b",
}
# The counters of norvex_bench's passes (see PassesOf in bench/bench_main.cpp).
PASS_COUNTERS = ["first_seconds", "later_seconds", "later_slowest_seconds", "passes"]
BEGIN_MARK = "<!-- bench-results:begin -->"
END_MARK = "<!-- bench-results:end -->"


# ---------------------------------------------------------------- benchmark results

def load_benchmarks(path):
    """Returns {(operation, library, corpus): {"mibs": median MiB/s, ...}} from norvex_bench's
    JSON output. The throughput is computed here from the time and the byte counters, so it
    does not depend on how Google Benchmark turns counters into rates."""
    with open(path) as f:
        data = json.load(f)
    samples = {}
    errors = {}
    for run in data.get("benchmarks", []):
        if run.get("run_type", "iteration") != "iteration":
            continue
        parts = run["run_name"].split("/")
        if len(parts) < 3:
            continue
        key = (parts[0], parts[1], parts[2])
        if run.get("error_occurred"):
            errors[key] = run.get("error_message", "error")
            continue
        seconds = run["real_time"] * UNIT_SECONDS[run.get("time_unit", "ns")]
        if seconds <= 0:
            continue
        # The dump is measured by what it writes; everything else by the input it covers.
        counted = run.get("output_bytes") if key[0] == "dump" else run.get("input_bytes")
        if not counted:
            continue
        entry = samples.setdefault(key, {"mibs": [], "seconds": [],
                                         "input": run.get("input_bytes", 0),
                                         "output": run.get("output_bytes", 0)})
        entry["mibs"].append(counted / seconds / MIB)
        entry["seconds"].append(seconds)
        # Every run reports the passes of the benchmark so far: the last run knows them all.
        for counter in PASS_COUNTERS:
            if counter in run:
                entry[counter] = run[counter]
    results = {}
    for key, entry in samples.items():
        results[key] = {"mibs": statistics.median(entry["mibs"]), "runs": len(entry["mibs"]),
                        "slowest_mibs": min(entry["mibs"]),
                        "seconds": statistics.median(entry["seconds"]),
                        "input": entry["input"], "output": entry["output"]}
        for counter in PASS_COUNTERS:
            if counter in entry:
                results[key][counter] = entry[counter]
    for key, message in errors.items():
        results.setdefault(key, {"error": message})
    return data.get("context", {}), results


def fmt_mibs(value):
    return f"{value:,.0f}" if value >= 10 else f"{value:.1f}"


def cell(results, operation, library, corpus, with_ratio=True):
    entry = results.get((operation, library, corpus))
    if entry is None:
        return "-"
    if "error" in entry:
        return "fails"
    text = fmt_mibs(entry["mibs"])
    base = results.get((operation, "pugixml", corpus))
    if with_ratio and base and "mibs" in base and library != "pugixml":
        text += f" ({entry['mibs'] / base['mibs']:.2f}x)"
    return text


def ratio(results, operation, library, corpus):
    entry = results.get((operation, library, corpus))
    base = results.get((operation, "pugixml", corpus))
    if not entry or not base or "mibs" not in entry or "mibs" not in base:
        return None
    return entry["mibs"] / base["mibs"]


def corpora_in(results):
    present = {key[2] for key in results}
    return [c for c in CORPORA if c in present] + sorted(present - set(CORPORA))


def benchmark_tables(context, results):
    corpora = corpora_in(results)
    size = context.get("corpus_bytes")
    lines = []
    size_text = f"{int(size) / MIB:g} MiB" if size else "?"
    lines.append(f"Inputs: generated, {size_text} each (`norvex_corpus`); median of "
                 f"{max((e.get('runs', 0) for e in results.values()), default=0)} repetitions. "
                 "Cells are MiB/s and, in brackets, the ratio to pugixml in the same run.")
    lines.append("")
    lines.append("**Reading into a tree** (MiB of input per second; expat builds no tree, "
                 "memchr only finds every `<`)")
    lines.append("")
    lines.append("| corpus | " + " | ".join(READ_LIBRARIES) + " |")
    lines.append("|---" * (len(READ_LIBRARIES) + 1) + "|")
    for corpus in corpora:
        lines.append(f"| {corpus} | " + " | ".join(
            cell(results, "read", lib, corpus) for lib in READ_LIBRARIES) + " |")
    lines.append("")
    lines.append("**Writing the tree** (MiB of input per second, so a ratio is a ratio of "
                 "times over the same tree; memcpy copies the input once)")
    lines.append("")
    lines.append("| corpus | " + " | ".join(WRITE_LIBRARIES) + " | output bytes norvex / pugixml |")
    lines.append("|---" * (len(WRITE_LIBRARIES) + 2) + "|")
    for corpus in corpora:
        mine = results.get(("write", "norvex", corpus), {})
        theirs = results.get(("write", "pugixml", corpus), {})
        sizes = "-"
        if mine.get("output") and theirs.get("output"):
            sizes = f"{mine['output'] / MIB:,.1f} / {theirs['output'] / MIB:,.1f} MiB"
        lines.append(f"| {corpus} | " + " | ".join(
            cell(results, "write", lib, corpus) for lib in WRITE_LIBRARIES) + f" | {sizes} |")
    lines.append("")
    lines.append("**norvex's structure dump and teardown** (dump: MiB of output per second; "
                 "destroy: MiB of input per second)")
    lines.append("")
    lines.append("| corpus | dump | dump, 4 threads | dump output / input | destroy |")
    lines.append("|---|---|---|---|---|")
    for corpus in corpora:
        dump = results.get(("dump", "norvex", corpus), {})
        grow = "-"
        if dump.get("output") and dump.get("input"):
            grow = f"{dump['output'] / dump['input']:.2f}"
        lines.append(f"| {corpus} | {cell(results, 'dump', 'norvex', corpus, False)} | "
                     f"{cell(results, 'dump', 'norvex-4t', corpus, False)} | {grow} | "
                     f"{cell(results, 'destroy', 'norvex', corpus, False)} |")
    return lines


def target_lines(results, wholerun, pairs_list=(), throughput_data=None):
    """The targets of the one-core and free-core comparison: one row per target, a cell per
    corpus with what was measured, and whether the target is met on every corpus of the row."""
    lines = ["| target | records | text | attributes | met |", "|---|---|---|---|---|"]

    def row(name, cells):
        """CELLS: {corpus: (text, met or None)}; the corpora of the row's columns or, for
        wide and deep, in the records and text columns."""
        shown = [cells[c][0] if c in cells else "" for c in TARGET_CORPORA]
        others = [f"{c}: {cells[c][0]}" for c in cells if c not in TARGET_CORPORA]
        for i, corpus in enumerate(TARGET_CORPORA):
            if others and corpus not in cells:
                shown[i] = others.pop(0)
        verdicts = [met for _, met in cells.values()]
        if not verdicts or all(v is None for v in verdicts):
            verdict = "not measured"
        elif all(v for v in verdicts if v is not None):
            verdict = "yes"
        else:
            verdict = "**no**"
        lines.append(f"| {name} | " + " | ".join(shown) + f" | {verdict} |")

    modes = wholerun_modes(wholerun)

    def whole_row(mode, corpora, label, slow, fast, goal):
        files = modes.get(mode, {}).get("files", {})
        cells = {}
        for corpus in corpora:
            result = files.get(corpus, {})
            r = times_ratio(result.get(slow, {}), result.get(fast, {}))
            cells[corpus] = (fmt_ratio(r), None if r is None else r >= goal)
        row(f"{mode}: whole run {label}", cells)

    def memory_row(mode, corpora, goal):
        files = modes.get(mode, {}).get("files", {})
        cells = {}
        for corpus in corpora:
            result = files.get(corpus, {})
            r = memory_ratio(result.get("norvex", {}), result.get("pugixml program", {}))
            cells[corpus] = (fmt_ratio(r), None if r is None else r <= goal)
        row(f"{mode}: peak memory <= {goal}x the pugixml program's", cells)

    whole_row(ONE_CORE, TARGET_CORPORA, ">= 2.5x faster than the pugixml program",
              "pugixml program", "norvex", 2.5)
    whole_row(ONE_CORE, ("records", "attributes"), ">= 10x faster than xmllint --debug "
              "(records, attributes)", "xmllint --debug", "norvex", 10.0)
    memory_row(ONE_CORE, TARGET_CORPORA, 1.0)
    memory_row(ONE_CORE, ("wide", "deep"), 1.5)

    def library_row(pairs_data, operation, goal, text):
        paired = pairs_data.get("pairs", {})
        heap = "heap kept" if pairs_data.get("heap", "kept") == "kept" else "default heap"
        for label in [l for l in pair_labels(pairs_data) if l != "norvex before"]:
            cells = {}
            for corpus in TARGET_CORPORA:
                rounds = paired.get(f"{operation}/{corpus}")
                if not rounds or not any(label in r for r in rounds):
                    continue
                first = pair_summary(pair_ratios(rounds, label, "first"))[0]
                later = pair_summary(pair_ratios(rounds, label, "later"))[0]
                cells[corpus] = (f"{first:.2f}x / {later:.2f}x", min(first, later) >= goal)
            if cells:
                row(f"library on one core, {label}, {heap}: {text} (first pass / later passes)",
                    cells)

    for pairs_data in pairs_list:
        library_row(pairs_data, "read", 1.25, "read >= 1.25x pugixml")
        library_row(pairs_data, "realuse", 1.5, "read file + visit + delete >= 1.5x pugixml")
        library_row(pairs_data, "destroy", 1.0, "delete document no slower than pugixml's")
        library_row(pairs_data, "destroy-visited", 1.0,
                    "delete document after the visit no slower than pugixml's")

    whole_row(FREE_CORES, TARGET_CORPORA, ">= 4x faster than the pugixml program",
              "pugixml program", "norvex", 4.0)
    files = (throughput_data or {}).get("files", {})
    cells = {}
    for corpus in TARGET_CORPORA:
        result = files.get(corpus)
        if result:
            r = (result["norvex"]["files_per_second"] /
                 result["pugixml program"]["files_per_second"])
            cells[corpus] = (f"{r:.2f}x", r >= 2.5)
    row("five processes on five cores: files per second >= 2.5x the pugixml program's", cells)

    # No slower than the earlier commit, when it was measured beside.
    for mode in (ONE_CORE, FREE_CORES):
        files = modes.get(mode, {}).get("files", {})
        if any("norvex before" in r for r in files.values()):
            whole_row(mode, TARGET_CORPORA, "no slower than before (before's wall ÷ now's)",
                      "norvex before", "norvex", 1.0)
    paired = pairs_list[0].get("pairs", {}) if pairs_list else {}
    if any("norvex before" in r for rounds in paired.values() for r in rounds):
        for operation in ("read", "write", "dump"):
            cells = {}
            for corpus in TARGET_CORPORA:
                rounds = paired.get(f"{operation}/{corpus}", [])
                values = sorted(r["norvex before"]["later"] / r["norvex plain"]["later"]
                                for r in rounds if "norvex before" in r and "norvex plain" in r)
                if values:
                    m = statistics.median(values)
                    cells[corpus] = (f"{m:.2f}x", m >= 1.0)
            row(f"library {operation} on one core, norvex plain no slower than before "
                "(before's seconds ÷ now's, later passes, heap kept)", cells)
    return lines


# ---------------------------------------------------------------- the chart

def svg_chart(results, path):
    corpora = corpora_in(results)
    panels = [("Reading into a tree (MiB of input per second)", "read",
               [l for l in READ_LIBRARIES if l in COLORS], None),
              ("Writing the tree (MiB of input per second)", "write",
               [l for l in WRITE_LIBRARIES if l in COLORS], None),
              ("norvex's structure dump (MiB of output per second; dashed: the 1,000 target)",
               "dump", ["norvex"], DUMP_TARGET_MIBS)]
    bar, gap, left, top, plot_h, panel_gap = 14, 18, 70, 60, 260, 90
    # A panel of one library gets wider bars, so that its corpus labels do not run together.
    bars = [bar if len(libs) > 2 else 40 for _, _, libs, _ in panels]
    widths = [len(corpora) * (len(libs) * b + gap) for (_, _, libs, _), b in zip(panels, bars)]
    width = left + max(widths) + 170
    height = top + len(panels) * (plot_h + panel_gap) - panel_gap + 40
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="11">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{left}" y="24" font-size="15" font-weight="bold">'
           'MiB/s per library and corpus, median of the run (higher is better)</text>']
    for index, (title, operation, libs, target) in enumerate(panels):
        y0 = top + index * (plot_h + panel_gap)
        values = [results.get((operation, lib, c), {}).get("mibs", 0) for lib in libs
                  for c in corpora]
        peak = max(values + [1.0, target or 0.0])
        step = nice_step(peak / 5)
        axis_max = step * (int(peak / step) + 1)
        out.append(f'<text x="{left}" y="{y0 - 12}" font-size="13" font-weight="bold">'
                   f'{escape(title)}</text>')
        tick = 0.0
        while tick <= axis_max + 1e-9:
            y = y0 + plot_h - tick / axis_max * plot_h
            out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{left + widths[index]}" '
                       f'y2="{y:.1f}" stroke="#ddd"/>')
            out.append(f'<text x="{left - 6}" y="{y + 4:.1f}" text-anchor="end">'
                       f'{tick:,.0f}</text>')
            tick += step
        if target:
            y = y0 + plot_h - target / axis_max * plot_h
            out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{left + widths[index]}" '
                       f'y2="{y:.1f}" stroke="#d62728" stroke-dasharray="6,4"/>')
        x = left + gap / 2
        for corpus in corpora:
            group_x = x
            for lib in libs:
                entry = results.get((operation, lib, corpus), {})
                value = entry.get("mibs")
                if value is not None:
                    h = value / axis_max * plot_h
                    out.append(f'<rect x="{x:.1f}" y="{y0 + plot_h - h:.1f}" width="{bars[index] - 2}" '
                               f'height="{h:.1f}" fill="{COLORS[lib]}">'
                               f'<title>{lib} {operation} {corpus}: {value:,.0f} MiB/s</title>'
                               '</rect>')
                elif "error" in entry:
                    out.append(f'<text x="{x + bars[index] / 2 - 1:.1f}" y="{y0 + plot_h - 4}" '
                               f'text-anchor="middle" font-size="9">x</text>')
                x += bars[index]
            out.append(f'<text x="{(group_x + x) / 2:.1f}" y="{y0 + plot_h + 16}" '
                       f'text-anchor="middle">{escape(corpus)}</text>')
            x += gap
        out.append(f'<line x1="{left}" y1="{y0 + plot_h}" x2="{left + widths[index]}" '
                   f'y2="{y0 + plot_h}" stroke="#333"/>')
        legend_x = left + widths[index] + 20
        for i, lib in enumerate(libs):
            ly = y0 + 10 + i * 18
            out.append(f'<rect x="{legend_x}" y="{ly - 9}" width="12" height="12" '
                       f'fill="{COLORS[lib]}"/>')
            out.append(f'<text x="{legend_x + 18}" y="{ly + 1}">{escape(lib)}</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def nice_step(raw):
    magnitude = 10 ** len(str(int(max(raw, 1)))) / 10
    for factor in (1, 2, 2.5, 5, 10):
        if raw <= factor * magnitude:
            return factor * magnitude
    return 10 * magnitude


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# ---------------------------------------------------------------- whole runs

# The commands of a whole-run comparison, in the order of the tables.
WHOLERUN_LABELS = ["norvex", "norvex before", "pugixml program", "floor", "xmllint --debug",
                   "xmllint --noout", "pugixml parse"]
SPREAD_RUNS = 10
SPREAD_TARGET = 1.3
ONE_CORE = "one core"
FREE_CORES = "free cores"


def allowed_cpus():
    """The processors this process may run on, in order."""
    try:
        return sorted(os.sched_getaffinity(0))
    except AttributeError:
        return list(range(os.cpu_count() or 1))


def cpu_list(cpus):
    return ",".join(str(c) for c in cpus)


def modes_of(names):
    """The whole-run modes asked for: one core is the last processor of the affinity (the
    first ones are where the system tends to put its own work), free cores all of them."""
    cpus = allowed_cpus()
    known = {"one": (ONE_CORE, [cpus[-1]]), "free": (FREE_CORES, cpus)}
    return [known[name] for name in names]


def timed_run(run_all, command, cwd, cpus=None, stdout=subprocess.DEVNULL, stdin=None):
    """Runs COMMAND under run_all (every process it starts waited for), on the processors
    CPUS (all of the affinity when None), with its standard output thrown away (or sent to
    STDOUT); returns run_all's report: wall (until the last process ended), main (until the
    command ended), user, sys, peak_kib, processes, status; and stderr."""
    prefix = ["taskset", "-c", cpu_list(cpus)] if cpus else []
    with tempfile.NamedTemporaryFile("r", suffix=".json") as report:
        completed = subprocess.run(
            prefix + [os.path.abspath(run_all), "-o", report.name] + command, cwd=cwd,
            stdout=stdout, stderr=subprocess.PIPE, input=stdin)
        text = report.read()
    try:
        result = json.loads(text)
    except ValueError:
        result = {"wall": 0.0, "main": 0.0, "user": 0.0, "sys": 0.0, "peak_kib": 0,
                  "processes": 0, "status": completed.returncode}
    result["seconds"] = result["wall"]
    result["cpu"] = result["user"] + result["sys"]
    result["stderr"] = completed.stderr
    if completed.returncode != 0 and result.get("status", 0) == 0:
        result["status"] = completed.returncode
    return result


def wholerun(args):
    results = {"runs": args.runs, "spread_runs": args.spread_runs, "modes": {}}
    # The programs write test.htm into their working directory: a scratch one, removed
    # afterwards.
    with tempfile.TemporaryDirectory(prefix="norvex-wholerun-") as workdir:
        for mode, cpus in modes_of(args.modes):
            files = {}
            for path in args.files:
                files[measured_name(path)] = wholerun_file(args, path, workdir, mode, cpus)
            results["modes"][mode] = {"cpus": cpu_list(cpus), "files": files}
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)
    return 0


def measured_name(path):
    return os.path.splitext(os.path.basename(path))[0]


def floor_sizes(args, path, workdir, cpus):
    """The sizes of norvex's outputs for PATH and the fresh memory its tree takes: the peak of
    a norvex run less the peak of the floor program touching nothing."""
    stdout_path = os.path.join(workdir, "norvex.stdout")
    with open(stdout_path, "wb") as out:
        run = timed_run(args.run_all, [os.path.abspath(args.norvex), path], workdir, cpus,
                        stdout=out)
    stdout_bytes = os.path.getsize(stdout_path)
    os.remove(stdout_path)
    output_bytes = os.path.getsize(os.path.join(workdir, "test.htm"))
    bare = timed_run(args.run_all, [os.path.abspath(args.floor), path, str(stdout_bytes),
                                    str(output_bytes), "0"], workdir, cpus)
    touch_bytes = max(0, run["peak_kib"] - bare["peak_kib"]) * 1024
    return stdout_bytes, output_bytes, touch_bytes


def wholerun_file(args, path, workdir, mode, cpus):
    """Runs every command of the comparison on PATH, in rounds that take each command once
    (alternating, so that a slow moment of the machine falls on all of them), then norvex and
    the pugixml program ten times in a row each for their spread; returns the medians."""
    path = os.path.abspath(path)
    name = measured_name(path)
    file_result = {"bytes": os.path.getsize(path)}
    commands = {"norvex": [os.path.abspath(args.norvex), path]}
    if args.norvex_before:
        commands["norvex before"] = [os.path.abspath(args.norvex_before), path]
    if args.pugixml_run:
        commands["pugixml program"] = [os.path.abspath(args.pugixml_run), path]
    if args.floor:
        stdout_bytes, output_bytes, touch_bytes = floor_sizes(args, path, workdir, cpus)
        file_result["floor_sizes"] = {"stdout": stdout_bytes, "output": output_bytes,
                                      "touch": touch_bytes}
        commands["floor"] = [os.path.abspath(args.floor), path, str(stdout_bytes),
                             str(output_bytes), str(touch_bytes)]
    if not args.no_xmllint:
        commands["xmllint --debug"] = [args.xmllint, "--debug", path]
        commands["xmllint --noout"] = [args.xmllint, "--noout", path]
    if args.pugixml_peak:
        commands["pugixml parse"] = [os.path.abspath(args.pugixml_peak), path]
    runs = {label: [] for label in commands}
    failures = {}
    for _ in range(args.runs):
        for label, command in commands.items():
            if label in failures:
                continue
            # The test.htm of the run before is on the disk before the next run begins: a
            # program that empties it would otherwise wait for the system to write it, by an
            # amount that depends on which program ran before and how long ago.
            os.sync()
            run = timed_run(args.run_all, command, workdir, cpus)
            if run["status"] != 0:
                failures[label] = (f"exit status {run['status']}: "
                                   f"{run['stderr'].decode(errors='replace')[:200]}")
                continue
            runs[label].append(run)
    for label in commands:
        if label in failures:
            file_result[label] = {"ok": False, "failure": failures[label]}
            print(f"{mode}: {name}: {label}: {failures[label]}", file=sys.stderr)
            continue
        done = runs[label]
        file_result[label] = {"ok": True}
        for key in ("seconds", "main", "user", "sys", "cpu", "peak_kib"):
            file_result[label][key] = statistics.median(r[key] for r in done)
        file_result[label]["processes"] = max(r["processes"] for r in done)
        file_result[label]["all_seconds"] = [r["seconds"] for r in done]
        r = file_result[label]
        print(f"{mode}: {name}: {label}: {r['seconds']:.3f} s (cpu {r['cpu']:.2f}: user "
              f"{r['user']:.2f}, sys {r['sys']:.2f}), {r['peak_kib'] / 1024:.0f} MiB peak",
              file=sys.stderr)
    for label in ("norvex", "pugixml program"):
        if not file_result.get(label, {}).get("ok") or args.spread_runs <= 0:
            continue
        in_a_row = [timed_run(args.run_all, commands[label], workdir, cpus)["seconds"]
                    for _ in range(args.spread_runs)]
        spread = max(in_a_row) / statistics.median(in_a_row)
        file_result[label]["in_a_row"] = in_a_row
        file_result[label]["spread"] = spread
        print(f"{mode}: {name}: {label}: {args.spread_runs} runs in a row, max / median wall "
              f"{spread:.2f}", file=sys.stderr)
    return file_result


def run_cell(r):
    if not r:
        return "-"
    if not r["ok"]:
        return "fails"
    return (f"{r['seconds']:.3f} s, cpu {r['cpu']:.2f} s ({r['user']:.2f} + {r['sys']:.2f}), "
            f"{r['peak_kib'] / 1024:,.0f} MiB")


def times_ratio(slow, fast, key="seconds"):
    if slow.get("ok") and fast.get("ok") and fast.get(key, 0) > 0:
        return slow[key] / fast[key]
    return None


def memory_ratio(mine, theirs):
    if mine.get("ok") and theirs.get("ok") and theirs.get("peak_kib"):
        return mine["peak_kib"] / theirs["peak_kib"]
    return None


def fmt_ratio(value):
    return "-" if value is None else f"{value:.2f}x"


def wholerun_modes(wholerun_data):
    """{mode: {"cpus", "files"}}, also for a file written before the modes existed."""
    if not wholerun_data:
        return {}
    if "modes" in wholerun_data:
        return wholerun_data["modes"]
    return {FREE_CORES: {"cpus": "?", "files": wholerun_data.get("files", {})}}


def wholerun_lines(wholerun_data):
    runs = wholerun_data.get("runs", "?")
    spread_runs = wholerun_data.get("spread_runs", SPREAD_RUNS)
    lines = [f"Median of {runs} rounds, each round running every program once in turn, under "
             "`run_all`, which waits for every process a run starts: wall time until the last "
             "of them ended, total CPU time (user + system) of all of them, every thread "
             "counted, and the largest peak resident memory. norvex reads, dumps to standard "
             "output (to /dev/null here) and writes `test.htm`; norvex before is the same "
             "program built from the earlier commit; the pugixml program (`pugixml_run`) does "
             "the same with pugixml; the floor (`floor_run`) reads the file, touches the fresh "
             "memory norvex's tree takes and writes outputs of norvex's sizes; pugixml parse "
             "is `pugixml_peak` (load_file and exit)."]
    for mode, data in wholerun_modes(wholerun_data).items():
        files = data.get("files", {})
        labels = [l for l in WHOLERUN_LABELS
                  if any(l in result for result in files.values())]
        lines += ["", f"**{mode.capitalize()}** (`taskset -c {data.get('cpus', '?')}`): wall, "
                  "total CPU (user + system), peak memory", "",
                  "| file | " + " | ".join(labels) + " |",
                  "|---|" + "---|" * len(labels)]
        for name, result in files.items():
            size = f"{result.get('bytes', 0) / MIB:,.0f} MiB"
            cells = [run_cell(result.get(label)) for label in labels]
            lines.append(f"| {name} ({size}) | " + " | ".join(cells) + " |")
        before = any("norvex before" in r for r in files.values())
        header = ["pugixml program ÷ norvex (wall)", "pugixml program ÷ norvex (CPU)",
                  "xmllint --debug ÷ norvex (wall)", "peak memory norvex ÷ pugixml program",
                  "norvex ÷ floor (wall)", "norvex spread"]
        if before:
            header += ["norvex before ÷ norvex (wall)", "norvex before ÷ norvex (CPU)",
                       "pugixml program ÷ norvex before (wall)",
                       "peak memory norvex before ÷ pugixml program"]
        lines += ["", f"Ratios, {mode} (times: how many times faster norvex is; spread: the "
                  f"longest of {spread_runs} runs in a row over their median):", "",
                  "| file | " + " | ".join(header) + " |", "|---|" + "---|" * len(header)]
        for name, result in files.items():
            n = result.get("norvex", {})
            b = result.get("norvex before", {})
            p = result.get("pugixml program", {})
            x = result.get("xmllint --debug", {})
            f = result.get("floor", {})
            cells = [fmt_ratio(times_ratio(p, n)), fmt_ratio(times_ratio(p, n, "cpu")),
                     fmt_ratio(times_ratio(x, n)), fmt_ratio(memory_ratio(n, p)),
                     fmt_ratio(times_ratio(n, f)),
                     fmt_ratio(n.get("spread")) if "spread" in n else "-"]
            if before:
                cells += [fmt_ratio(times_ratio(b, n)), fmt_ratio(times_ratio(b, n, "cpu")),
                          fmt_ratio(times_ratio(p, b)), fmt_ratio(memory_ratio(b, p))]
            lines.append(f"| {name} | " + " | ".join(cells) + " |")
    return lines


# ---------------------------------------------------------------- throughput

def throughput(args):
    """Five processes sharing five cores: RUNS runs of each program on one file (each in a
    directory of its own, for test.htm), PROCESSES at a time (xargs -P), all under one run_all
    on PROCESSES processors; rounds alternate the programs. Files per second = runs / wall."""
    cpus = allowed_cpus()
    if len(cpus) < args.processes:
        print(f"throughput: {len(cpus)} processors, fewer than {args.processes}; skipped",
              file=sys.stderr)
        with open(args.out, "w") as f:
            json.dump({"skipped": True}, f)
        return 0
    cpus = cpus[-args.processes:]
    programs = {"norvex": args.norvex}
    if args.norvex_before:
        programs["norvex before"] = args.norvex_before
    programs["pugixml program"] = args.pugixml_run
    data = {"processes": args.processes, "runs": args.runs, "rounds": args.rounds,
            "cpus": cpu_list(cpus), "files": {}}
    with tempfile.TemporaryDirectory(prefix="norvex-throughput-") as workdir:
        directories = []
        for i in range(args.runs):
            directory = os.path.join(workdir, f"run{i:03d}")
            os.mkdir(directory)
            directories.append(directory)
        stdin = ("\n".join(directories) + "\n").encode()
        for path in args.files:
            path = os.path.abspath(path)
            name = measured_name(path)
            rounds = {label: [] for label in programs}
            for i in range(args.rounds):
                order = list(programs.items())
                if i % 2:
                    order.reverse()
                for label, program in order:
                    script = (f"cd \"$1\" && exec {shlex.quote(os.path.abspath(program))} "
                              f"{shlex.quote(path)} >/dev/null")
                    command = ["xargs", f"-P{args.processes}", "-n1", "sh", "-c", script, "sh"]
                    run = timed_run(args.run_all, command, workdir, cpus, stdin=stdin)
                    if run["status"] != 0:
                        raise RuntimeError(f"throughput: {label} on {name} failed: "
                                           f"{run['stderr'].decode(errors='replace')[:200]}")
                    rounds[label].append({"wall": run["wall"], "cpu": run["cpu"],
                                          "files_per_second": args.runs / run["wall"]})
                    print(f"throughput: {name}: {label}: {args.runs / run['wall']:.2f} files/s "
                          f"(cpu {run['cpu']:.2f} s)", file=sys.stderr)
            data["files"][name] = {
                label: {"files_per_second": statistics.median(r["files_per_second"] for r in done),
                        "wall": statistics.median(r["wall"] for r in done),
                        "cpu": statistics.median(r["cpu"] for r in done), "rounds": done}
                for label, done in rounds.items()}
    with open(args.out, "w") as f:
        json.dump(data, f, indent=1)
    return 0


def throughput_lines(data):
    if not data or data.get("skipped"):
        return ["Not measured (fewer than five processors)."]
    labels = [l for l in ("norvex", "norvex before", "pugixml program")
              if any(l in r for r in data["files"].values())]
    lines = [f"{data['runs']} runs of one program on one file, {data['processes']} at a time "
             f"(`xargs -P{data['processes']}`), on {data['processes']} processors (`taskset -c "
             f"{data['cpus']}`), all counted by one `run_all`; median of {data['rounds']} "
             "rounds, the programs alternating. Files per second and, in brackets, the total "
             "CPU time of the runs.", "",
             "| file | " + " | ".join(labels) + " | norvex ÷ pugixml program |" +
             (" norvex before ÷ pugixml program |" if "norvex before" in labels else ""),
             "|---|" + "---|" * (len(labels) + 1 + ("norvex before" in labels))]
    for name, result in data["files"].items():
        cells = [f"{result[l]['files_per_second']:.2f} ({result[l]['cpu']:.1f} s)" for l in labels]
        p = result["pugixml program"]["files_per_second"]
        cells.append(f"{result['norvex']['files_per_second'] / p:.2f}x")
        if "norvex before" in labels:
            cells.append(f"{result['norvex before']['files_per_second'] / p:.2f}x")
        lines.append(f"| {name} | " + " | ".join(cells) + " |")
    return lines


# ---------------------------------------------------------------- side-by-side pairs

PAIR_OPERATIONS = ["read", "write", "dump", "destroy", "destroy-visited", "realuse"]
# What each operation's MiB/s counts: the dump its output, everything else its input.
PAIR_NAMES = {"read": "read", "write": "write", "dump": "dump", "destroy": "delete document",
              "destroy-visited": "delete document after the visit",
              "realuse": "real use: read file + visit + delete"}


def bench_variants(args):
    """The norvex benchmarks of the pairs: (label, program, extra flags)."""
    variants = [(f"norvex {memory}", args.bench, [f"--node_memory={memory}"])
                for memory in args.node_memories]
    if args.bench_before:
        variants.append(("norvex before", args.bench_before, []))
    return variants


def listed_benchmarks(program, prefix):
    completed = subprocess.run(prefix + [program, "--corpus_bytes=1K",
                                         "--benchmark_list_tests=true"],
                               capture_output=True, text=True)
    return set(line.split("/manual_time")[0].split("/iterations:")[0]
               for line in completed.stdout.split())


def bench_process(args, program, flags, operation, library, corpus, prefix):
    """One process of norvex_bench running one benchmark; returns its passes' seconds: the
    first in the process, the median and the slowest of the later ones."""
    with tempfile.NamedTemporaryFile("r", suffix=".json") as out:
        command = prefix + [program, f"--corpus_bytes={args.size}", f"--corpus_shapes={corpus}",
                            f"--benchmark_filter=^{operation}/{library}/{corpus}/",
                            f"--benchmark_repetitions={args.reps}",
                            f"--benchmark_min_time={args.min_time}",
                            f"--benchmark_out={out.name}", "--benchmark_out_format=json"] + flags
        completed = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True)
        if completed.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} failed: {completed.stderr.strip()}")
        _, results = load_benchmarks(out.name)
    entry = results.get((operation, library, corpus))
    if not entry or "mibs" not in entry:
        raise RuntimeError(f"{operation}/{library}/{corpus}: no result")
    counted = entry["output"] if operation == "dump" else entry["input"]
    first = entry.get("first_seconds", entry["seconds"])
    later = entry.get("later_seconds", entry["seconds"])
    slowest = entry.get("later_slowest_seconds", later)
    return {"first": first, "later": later, "slowest": slowest, "bytes": counted}


def pairs(args):
    """Each round runs every norvex variant's benchmark and pugixml's, each in a process of
    its own (so none finds another's freed memory), one right after the other, the order
    turning from round to round; a round's ratio compares measurements taken seconds apart.
    The machine's speed drifts over minutes, which the ratio of processes run side by side
    mostly cancels."""
    cpus = None
    if args.one_core:
        cpus = [allowed_cpus()[-1]]
    prefix = ["taskset", "-c", cpu_list(cpus)] if cpus else []
    variants = bench_variants(args)
    available = {label: listed_benchmarks(program, prefix) for label, program, _ in variants}
    data = {"rounds": args.rounds, "reps": args.reps, "min_time": args.min_time,
            "size": args.size, "cpus": cpu_list(cpus) if cpus else "all", "heap": args.heap,
            "pairs": {}}
    heap = [f"--heap={args.heap}"]
    variants = [(label, program, flags + heap) for label, program, flags in variants]
    for operation in args.operations:
        for corpus in args.corpora:
            runs = [(label, program, flags, "norvex") for label, program, flags in variants
                    if f"{operation}/norvex/{corpus}" in available[label]]
            runs.append(("pugixml", args.bench, heap, "pugixml"))
            rounds = []
            for i in range(args.rounds):
                order = runs[i % len(runs):] + runs[:i % len(runs)]
                measured = {label: bench_process(args, program, flags, operation, library,
                                                 corpus, prefix)
                            for label, program, flags, library in order}
                rounds.append(measured)
                theirs = measured["pugixml"]["later"]
                print(f"pairs: {operation}/{corpus} round {i + 1}: " + ", ".join(
                    f"{label} {theirs / m['later']:.2f}x" for label, m in measured.items()
                    if label != "pugixml"), file=sys.stderr)
            data["pairs"][f"{operation}/{corpus}"] = rounds
    with open(args.out, "w") as f:
        json.dump(data, f, indent=1)
    return 0


def pair_ratios(rounds, label, key, their_key=None):
    """pugixml's seconds over LABEL's in each round (how many times faster LABEL is), sorted;
    KEY picks the pass (first, later, slowest), THEIR_KEY pugixml's (KEY by default)."""
    values = [r["pugixml"][their_key or key] / r[label][key] for r in rounds
              if label in r and r[label][key] > 0]
    return sorted(values)


def pair_summary(values):
    return statistics.median(values), values[0], values[-1]


def fmt_pair(values):
    if not values:
        return "-"
    m, lo, hi = pair_summary(values)
    return f"{m:.2f}x ({lo:.2f}-{hi:.2f})"


def pair_labels(pairs_data):
    labels = []
    for rounds in pairs_data.get("pairs", {}).values():
        for r in rounds:
            for label in r:
                if label != "pugixml" and label not in labels:
                    labels.append(label)
    return labels


def fmt_ms(seconds):
    ms = seconds * 1000
    return f"{ms:,.1f}" if ms >= 1 else f"{ms:.3f}"


HEAP_TEXT = {
    "kept": "glibc's heap kept by the process (`--heap=kept`: blocks up to 32 MiB from the "
            "heap, never trimmed, so a later pass reuses the pages an earlier one freed)",
    "default": "glibc as a program finds it (`--heap=default`: large blocks mapped and "
               "unmapped, freed memory given back)"}


def pairs_lines(pairs_data):
    rounds = pairs_data.get("rounds", "?")
    reps = pairs_data.get("reps", "?")
    size = pairs_data.get("size", "?")
    cpus = pairs_data.get("cpus", "all")
    labels = pair_labels(pairs_data)
    where = "on one core (`taskset -c " + cpus + "`)" if cpus != "all" else "with free cores"
    heap = HEAP_TEXT[pairs_data.get("heap", "kept")]
    lines = [f"Each benchmark of one operation and corpus ({size} inputs) in a process of its "
             f"own, {where}, {heap}, the processes of a round one after the other ({rounds} rounds, "
             f"the order turning each round), {reps} repetitions each. A cell is how many "
             "times faster norvex is than pugixml (pugixml's seconds ÷ norvex's): the median "
             "of the rounds and, in brackets, the lowest and highest. *Later passes*: the "
             "median pass after the first; *first pass*: the first pass in the fresh "
             "process (into memory nothing has used before) against pugixml's first; "
             "*slowest*: norvex's slowest later pass against pugixml's median. "
             "norvex plain is the library's default memory; norvex tuned installs the tuned "
             "node memory (`--node_memory=tuned`); norvex before is the earlier commit's "
             "library.", ""]
    header = ["operation", "corpus"]
    for label in labels:
        header += [f"{label}: later passes", f"{label}: first pass", f"{label}: slowest"]
    lines += ["| " + " | ".join(header) + " |", "|---" * len(header) + "|"]
    for name, data in pairs_data.get("pairs", {}).items():
        operation, corpus = name.split("/", 1)
        cells = [PAIR_NAMES.get(operation, operation), corpus]
        for label in labels:
            cells += [fmt_pair(pair_ratios(data, label, "later")),
                      fmt_pair(pair_ratios(data, label, "first")),
                      fmt_pair(pair_ratios(data, label, "slowest", "later"))]
        lines.append("| " + " | ".join(cells) + " |")
    lines += ["", "Times of the same runs in milliseconds (median of the rounds; first pass / "
              "later passes):", ""]
    header = ["operation", "corpus"] + labels + ["pugixml"]
    lines += ["| " + " | ".join(header) + " |", "|---" * len(header) + "|"]
    for name, data in pairs_data.get("pairs", {}).items():
        operation, corpus = name.split("/", 1)
        cells = [PAIR_NAMES.get(operation, operation), corpus]
        for label in labels + ["pugixml"]:
            done = [r[label] for r in data if label in r]
            if not done:
                cells.append("-")
                continue
            first = statistics.median(d["first"] for d in done)
            later = statistics.median(d["later"] for d in done)
            cells.append(f"{fmt_ms(first)} / {fmt_ms(later)}")
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def lookup_lines(results):
    rows = [("get-attribute", "attributes", "GetAttribute(name) of every attribute ÷ "
             "pugixml's attribute(name).value() copied"),
            ("elements-by-tag-name", "records", "GetElementsByTagName(\"*\") read by Item(i) ÷ "
             "pugixml's walk over the elements")]
    lines = ["| lookup | corpus | norvex ms | pugixml ms | pugixml ÷ norvex |",
             "|---|---|---|---|---|"]
    found = False
    for operation, corpus, text in rows:
        mine = results.get((operation, "norvex", corpus), {})
        theirs = results.get((operation, "pugixml", corpus), {})
        if "seconds" not in mine or "seconds" not in theirs:
            continue
        found = True
        lines.append(f"| {text} | {corpus} | {fmt_ms(mine['seconds'])} | "
                     f"{fmt_ms(theirs['seconds'])} | "
                     f"{theirs['seconds'] / mine['seconds']:.2f}x |")
    return lines if found else ["Not measured."]


# ---------------------------------------------------------------- mechanisms

def mechanism_list(args):
    """The comparisons of the table of mechanisms: (mechanism, what is compared, corpora,
    processors, [(label, program, flags, benchmark), ...]) with the reference first."""
    bench = args.bench
    one = [allowed_cpus()[-1]]
    # The tuned memory against the plain one where freed memory goes back to the system, as
    # in a program (--heap=default); the other rows keep the heap, as the suite does.
    heap = ["--heap=default"]
    tuned = ["--node_memory=tuned"] + heap
    items = []
    for cpus, where in ((one, "one core"), (None, "free cores")):
        for operation in ("read", "realuse"):
            items.append(("tuned node memory", f"{PAIR_NAMES[operation]}, default heap, {where}",
                          TARGET_CORPORA, cpus,
                          [("plain", bench, heap, f"{operation}/norvex"),
                           ("tuned", bench, tuned, f"{operation}/norvex")]))
    items.append(("compact attributes, references folded while reading",
                  "read, caller's text: TXMLReader ÷ a derived reader", TARGET_CORPORA, one,
                  [("derived", bench, [], "read/norvex-derived"),
                   ("TXMLReader", bench, [], "read/norvex-parse")]))
    items.append(("compact attributes, references folded while reading",
                  "read + visit + delete, caller's text: TXMLReader ÷ a derived reader",
                  TARGET_CORPORA, one,
                  [("derived", bench, [], "readvisit/norvex-derived"),
                   ("TXMLReader", bench, [], "readvisit/norvex-parse")]))
    items.append(("folding in place", "read: ReadXMLText (own copy, folded in place) ÷ "
                  "ParseDocument on the caller's text", ["text", "references"], one,
                  [("ParseDocument", bench, [], "read/norvex-parse"),
                   ("ReadXMLText", bench, [], "read/norvex")]))
    for operation in ("destroy", "destroy-visited"):
        items.append(("store-level destroy", f"{PAIR_NAMES[operation]}: store level ÷ node "
                      "by node", TARGET_CORPORA, one,
                      [("node by node", bench, [], f"{operation}/norvex-node-by-node"),
                       ("store level", bench, [], f"{operation}/norvex")]))
    for operation in ("dump", "write"):
        items.append(("passes on threads (library)", f"{operation}: 4 threads ÷ 1",
                      TARGET_CORPORA, None,
                      [("1 thread", bench, [], f"{operation}/norvex"),
                       ("4 threads", bench, [], f"{operation}/norvex-4t")]))
    if args.portable_bench:
        for operation in ("read", "write", "dump"):
            items.append(("SSE2 scanner", f"{operation}: SSE2 build ÷ portable build",
                          TARGET_CORPORA, one,
                          [("portable", args.portable_bench, [], f"{operation}/norvex"),
                           ("SSE2", bench, [], f"{operation}/norvex")]))
    return items


def mechanisms(args):
    """Each comparison runs its reference and its variant in processes of their own, one right
    after the other, in alternating rounds; a row is the reference's seconds over the
    variant's (how many times faster the mechanism makes it), first pass and later passes."""
    data = {"rounds": args.rounds, "reps": args.reps, "size": args.size, "rows": []}
    for mechanism, compared, corpora, cpus, runs in mechanism_list(args):
        prefix = ["taskset", "-c", cpu_list(cpus)] if cpus else []
        for corpus in corpora:
            rounds = []
            for i in range(args.rounds):
                order = runs if i % 2 == 0 else list(reversed(runs))
                measured = {}
                for label, program, flags, benchmark in order:
                    operation, library = benchmark.split("/")
                    measured[label] = bench_process(args, program, flags, operation, library,
                                                    corpus, prefix)
                rounds.append(measured)
            reference, variant = runs[0][0], runs[1][0]
            row = {"mechanism": mechanism, "compared": compared, "corpus": corpus,
                   "cpus": cpu_list(cpus) if cpus else "all", "reference": reference,
                   "variant": variant, "rounds": rounds}
            data["rows"].append(row)
            later = statistics.median(r[reference]["later"] / r[variant]["later"] for r in rounds)
            print(f"mechanisms: {mechanism}: {compared}: {corpus}: {later:.2f}x",
                  file=sys.stderr)
    with open(args.out, "w") as f:
        json.dump(data, f, indent=1)
    return 0


def mechanism_lines(data):
    lines = [f"Each row: the reference and the variant in processes of their own, alternating, "
             f"{data['rounds']} rounds, {data['reps']} repetitions each, {data['size']} inputs. "
             "A ratio is the reference's seconds over the variant's: how many times faster the "
             "mechanism makes the operation (below 1: slower). Milliseconds are first pass / "
             "median of the later passes.", "",
             "| mechanism | compared | corpus | cores | later passes | first pass | "
             "reference ms | variant ms |", "|---|---|---|---|---|---|---|---|"]
    for row in data["rows"]:
        rounds = row["rounds"]
        ref, var = row["reference"], row["variant"]
        later = statistics.median(r[ref]["later"] / r[var]["later"] for r in rounds)
        first = statistics.median(r[ref]["first"] / r[var]["first"] for r in rounds)

        def ms(label):
            return (f"{fmt_ms(statistics.median(r[label]['first'] for r in rounds))} / "
                    f"{fmt_ms(statistics.median(r[label]['later'] for r in rounds))}")

        cores = "one" if row["cpus"] != "all" else "free"
        lines.append(f"| {row['mechanism']} | {row['compared']} | {row['corpus']} | {cores} | "
                     f"{later:.2f}x | {first:.2f}x | {ref}: {ms(ref)} | {var}: {ms(var)} |")
    return lines


# ---------------------------------------------------------------- the summary

def summary_wholerun_lines(wholerun_data):
    modes = wholerun_modes(wholerun_data)
    before = any("norvex before" in r for m in modes.values() for r in m.get("files", {}).values())
    header = ["corpus", "cores", "norvex: wall, CPU, peak"]
    if before:
        header.append("before: wall, CPU, peak")
    header += ["pugixml program: wall, CPU, peak", "xmllint --debug: wall",
               "pugixml program ÷ norvex (wall / CPU)", "xmllint --debug ÷ norvex",
               "peak norvex ÷ pugixml program"]
    if before:
        header += ["before ÷ norvex (wall / CPU)", "peak before ÷ pugixml program"]
    lines = ["| " + " | ".join(header) + " |", "|---" * len(header) + "|"]

    def short(r):
        if not r:
            return "-"
        if not r.get("ok"):
            return "fails"
        text = f"{r['seconds']:.3f} s, {r['cpu']:.2f} s, {r['peak_kib'] / 1024:,.0f} MiB"
        # A process the program left behind, which run_all waited for.
        if r.get("processes", 1) > 1:
            text += (f" ({r['processes']} processes, the last ending "
                     f"{(r['seconds'] - r['main']) * 1000:,.0f} ms after the program)")
        return text

    corpora = []
    for data in modes.values():
        corpora += [c for c in data.get("files", {}) if c not in corpora]
    for corpus in corpora:
        for mode, data in modes.items():
            result = data.get("files", {}).get(corpus)
            if not result:
                continue
            n, b = result.get("norvex", {}), result.get("norvex before", {})
            p, x = result.get("pugixml program", {}), result.get("xmllint --debug", {})
            cells = [corpus, mode, short(n)]
            if before:
                cells.append(short(b))
            cells += [short(p), f"{x['seconds']:.3f} s" if x.get("ok") else
                      ("fails" if x else "-"),
                      f"{fmt_ratio(times_ratio(p, n))} / {fmt_ratio(times_ratio(p, n, 'cpu'))}",
                      fmt_ratio(times_ratio(x, n)), fmt_ratio(memory_ratio(n, p))]
            if before:
                cells += [f"{fmt_ratio(times_ratio(b, n))} / "
                          f"{fmt_ratio(times_ratio(b, n, 'cpu'))}", fmt_ratio(memory_ratio(b, p))]
            lines.append("| " + " | ".join(cells) + " |")
    return lines


def summary_library_lines(pairs_list):
    """One row per operation and corpus: for each norvex variant, pugixml's seconds over its
    (first pass / later passes), in every pairs file."""
    lines = []
    for pairs_data in pairs_list:
        labels = pair_labels(pairs_data)
        heap = pairs_data.get("heap", "kept")
        lines += [f"{'Heap kept' if heap == 'kept' else 'Default heap'} "
                  f"(`--heap={heap}`), one core, median of {pairs_data.get('rounds')} rounds; "
                  "how many times faster than pugixml, first pass / later passes:", "",
                  "| operation | corpus | " + " | ".join(labels) + " |",
                  "|---|---|" + "---|" * len(labels)]
        for name, rounds in pairs_data.get("pairs", {}).items():
            operation, corpus = name.split("/", 1)
            cells = []
            for label in labels:
                first, later = pair_ratios(rounds, label, "first"), pair_ratios(rounds, label,
                                                                                "later")
                cells.append(f"{pair_summary(first)[0]:.2f}x / {pair_summary(later)[0]:.2f}x"
                             if first and later else "-")
            lines.append(f"| {PAIR_NAMES.get(operation, operation)} | {corpus} | " +
                         " | ".join(cells) + " |")
        lines.append("")
    return lines


def summary_delete_lines(pairs_list):
    labels = []
    for pairs_data in pairs_list:
        labels += [l for l in pair_labels(pairs_data) if l not in labels]
    labels.append("pugixml")
    lines = ["| heap | corpus | tree | " + " | ".join(labels) + " |",
             "|---|---|---|" + "---|" * len(labels)]
    for pairs_data in pairs_list:
        heap = pairs_data.get("heap", "kept")
        for operation, tree in (("destroy", "read"), ("destroy-visited", "read and visited")):
            for corpus in TARGET_CORPORA:
                rounds = pairs_data.get("pairs", {}).get(f"{operation}/{corpus}")
                if not rounds:
                    continue
                cells = []
                for label in labels:
                    done = [r[label] for r in rounds if label in r]
                    cells.append(f"{fmt_ms(statistics.median(d['first'] for d in done))} / "
                                 f"{fmt_ms(statistics.median(d['later'] for d in done))}"
                                 if done else "-")
                lines.append(f"| {heap} | {corpus} | {tree} | " + " | ".join(cells) + " |")
    return lines


def summary_lines(context, results, wholerun_data, pairs_list, throughput_data, revision):
    lines = machine_lines(context, revision)
    lines += ["", "#### Targets", ""] + target_lines(results, wholerun_data, pairs_list,
                                                     throughput_data)
    if wholerun_data:
        lines += ["", "#### Whole runs (every process counted, median of "
                  f"{wholerun_data.get('runs')} rounds)", ""] + \
            summary_wholerun_lines(wholerun_data)
    if throughput_data:
        lines += ["", "#### Five processes on five cores", ""] + throughput_lines(throughput_data)
    if pairs_list:
        lines += ["", "#### The library on one core", ""] + summary_library_lines(pairs_list)
        lines += ["#### `delete document` in milliseconds (first pass / later passes)", ""] + \
            summary_delete_lines(pairs_list)
    lines += ["", "#### Lookups", ""] + lookup_lines(results)
    return lines


# ---------------------------------------------------------------- the machine

def machine_lines(context, revision=None):
    model, cores = "?", os.cpu_count()
    try:
        for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
            if line.startswith("Model name:"):
                model = line.split(":", 1)[1].strip()
    except OSError:
        pass
    memory = "?"
    try:
        with open("/proc/meminfo") as f:
            memory = f"{int(f.readline().split()[1]) / 1024 / 1024:.0f} GiB"
    except OSError:
        pass
    compiler = "?"
    try:
        compiler = subprocess.run(["c++", "--version"], capture_output=True,
                                  text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        pass
    revision = revision or "?"
    try:
        here = os.path.dirname(os.path.abspath(__file__))
        if revision == "?":
            revision = subprocess.run(["git", "-C", here, "log", "-1", "--format=%h %s"],
                                      capture_output=True, text=True).stdout.strip() or "?"
    except OSError:
        pass
    date = context.get("date", time.strftime("%Y-%m-%d"))
    load = context.get("load_avg")
    load_text = f" Load average at the start: {load[0]:.1f}." if load else ""
    return [f"Machine: {model}, {cores} cores, {memory} memory; {platform.system()} "
            f"{platform.release()}; {compiler}; CMake Release build (-O3). Run {date}, "
            f"built from commit `{revision}`.{load_text}"]


# ---------------------------------------------------------------- commands

def check(results):
    """Every benchmark of the suite ran without an error; returns the problems."""
    problems = []
    corpora = corpora_in(results) or CORPORA
    expected = [("read", lib) for lib in READ_LIBRARIES] + \
        [("write", lib) for lib in WRITE_LIBRARIES] + \
        [("dump", "norvex"), ("dump", "norvex-4t"), ("destroy", "norvex"),
         ("dump", "pugixml"), ("destroy", "pugixml"), ("realuse", "norvex"),
         ("realuse", "pugixml"), ("destroy-visited", "norvex"), ("destroy-visited", "pugixml")]
    for corpus in corpora:
        for operation, library in expected:
            entry = results.get((operation, library, corpus))
            if entry is None:
                problems.append(f"{operation}/{library}/{corpus}: did not run")
            elif "error" in entry:
                problems.append(f"{operation}/{library}/{corpus}: {entry['error']}")
    return problems


def report(args):
    context, results = load_benchmarks(args.bench_json)
    if args.check:
        problems = check(results)
        for problem in problems:
            print(f"bench check: {problem}", file=sys.stderr)
        ran = sum(1 for entry in results.values() if "mibs" in entry)
        print(f"bench check: {ran} benchmarks ran, {len(problems)} problems", file=sys.stderr)
        if problems:
            return 1
    wholerun_data = None
    if args.wholerun_json and os.path.exists(args.wholerun_json):
        with open(args.wholerun_json) as f:
            wholerun_data = json.load(f)
    lines = machine_lines(context, args.revision)
    if args.command_line:
        lines += ["", f"Command: `{args.command_line}`"]
    pairs_list = []
    for path in args.pairs_json or []:
        if os.path.exists(path):
            with open(path) as f:
                pairs_list.append(json.load(f))
    throughput_data = None
    if args.throughput_json and os.path.exists(args.throughput_json):
        with open(args.throughput_json) as f:
            throughput_data = json.load(f)
    lines += ["", "#### Targets", ""] + target_lines(results, wholerun_data, pairs_list,
                                                     throughput_data)
    if wholerun_data:
        lines += ["", "#### Whole runs", ""] + wholerun_lines(wholerun_data)
    if throughput_data:
        lines += ["", "#### Five processes on five cores", ""] + throughput_lines(throughput_data)
    for pairs_data in pairs_list:
        heap = "heap kept" if pairs_data.get("heap", "kept") == "kept" else "default heap"
        lines += ["", f"#### The library side by side ({heap})", ""] + pairs_lines(pairs_data)
    if args.mechanisms_json and os.path.exists(args.mechanisms_json):
        with open(args.mechanisms_json) as f:
            lines += ["", "#### Mechanisms, switched off", ""] + mechanism_lines(json.load(f))
    lines += ["", "#### Lookups (median of the suite's repetitions)", ""] + lookup_lines(results)
    lines += ["", "#### In-memory throughput", ""] + benchmark_tables(context, results)
    if args.scaling and os.path.exists(args.scaling):
        with open(args.scaling) as f:
            lines += ["", "#### Scaling (time per input byte)", "", f.read().strip()]
    if args.summary:
        with open(args.summary, "w") as f:
            f.write("\n".join(summary_lines(context, results, wholerun_data, pairs_list,
                                            throughput_data, args.revision)) + "\n")
    if args.svg:
        svg_chart(results, args.svg)
        lines += ["", f"![MiB/s per library and corpus]({args.svg_link or args.svg})"]
    text = "\n".join(lines) + "\n"
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)
    sys.stdout.write(text)
    return 0


def docs(args):
    with open(args.doc) as f:
        doc = f.read()
    with open(args.markdown) as f:
        block = f.read()
    begin, end = doc.find(BEGIN_MARK), doc.find(END_MARK)
    if begin < 0 or end < begin:
        print(f"{args.doc}: markers {BEGIN_MARK} ... {END_MARK} not found", file=sys.stderr)
        return 1
    if args.chart_link:
        block = re.sub(r"(!\[[^\]]*\]\()[^)]*\.svg\)", lambda m: m.group(1) + args.chart_link + ")",
                       block)
    doc = doc[:begin + len(BEGIN_MARK)] + "\n" + block + doc[end:]
    with open(args.doc, "w") as f:
        f.write(doc)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)

    p = sub.add_parser("wholerun", help="time whole program runs")
    p.add_argument("--run-all", required=True, help="the run_all program")
    p.add_argument("--norvex", required=True)
    p.add_argument("--norvex-before", help="the norvex program of an earlier commit, beside")
    p.add_argument("--modes", nargs="+", choices=["one", "free"], default=["one", "free"],
                   help="one core (taskset -c N), the free cores, or both")
    p.add_argument("--no-xmllint", action="store_true", help="leave xmllint out")
    p.add_argument("--pugixml-peak")
    p.add_argument("--pugixml-run", help="the pugixml program (pugixml_run), the anchor")
    p.add_argument("--floor", help="the floor program (floor_run)")
    p.add_argument("--spread-runs", type=int, default=SPREAD_RUNS,
                   help="runs in a row of norvex and the pugixml program for the spread")
    p.add_argument("--xmllint", default="xmllint")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--out", required=True)
    p.add_argument("files", nargs="+")
    p.set_defaults(run=wholerun)

    p = sub.add_parser("throughput", help="five processes sharing five cores")
    p.add_argument("--run-all", required=True, help="the run_all program")
    p.add_argument("--norvex", required=True)
    p.add_argument("--norvex-before", help="the norvex program of an earlier commit, beside")
    p.add_argument("--pugixml-run", required=True)
    p.add_argument("--processes", type=int, default=5)
    p.add_argument("--runs", type=int, default=20, help="runs of each program in a round")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--out", required=True)
    p.add_argument("files", nargs="+")
    p.set_defaults(run=throughput)

    p = sub.add_parser("pairs", help="norvex and pugixml side by side, alternating processes")
    p.add_argument("--bench", required=True, help="the norvex_bench program")
    p.add_argument("--bench-before", help="norvex_bench built from an earlier commit, beside")
    p.add_argument("--node-memories", nargs="+", default=["plain", "tuned"],
                   help="the norvex variants: --node_memory of each")
    p.add_argument("--operations", nargs="+", default=PAIR_OPERATIONS)
    p.add_argument("--heap", choices=["kept", "default"], default="kept",
                   help="norvex_bench's --heap: glibc's heap kept by the process between passes, "
                   "or as a program finds it")
    p.add_argument("--free-cores", dest="one_core", action="store_false",
                   help="run the processes on every processor, not on one core")
    p.add_argument("--size", default="64M")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--reps", type=int, default=5)
    p.add_argument("--min-time", default="0.2",
                   help="Google Benchmark's minimum time of a pass, in seconds")
    p.add_argument("--corpora", nargs="+", default=TARGET_CORPORA)
    p.add_argument("--out", required=True)
    p.set_defaults(run=pairs)

    p = sub.add_parser("mechanisms", help="what each fast path buys, switched off")
    p.add_argument("--bench", required=True, help="the norvex_bench program")
    p.add_argument("--portable-bench", help="norvex_bench of a build with NORVEX_PORTABLE_SCAN")
    p.add_argument("--size", default="64M")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--reps", type=int, default=3)
    p.add_argument("--min-time", default="0.2",
                   help="Google Benchmark's minimum time of a pass, in seconds")
    p.add_argument("--out", required=True)
    p.set_defaults(run=mechanisms)

    p = sub.add_parser("report", help="tables and chart from the benchmark JSON")
    p.add_argument("bench_json")
    p.add_argument("--wholerun-json")
    p.add_argument("--pairs-json", nargs="+", help="the JSON files the pairs command wrote")
    p.add_argument("--throughput-json", help="the JSON file the throughput command wrote")
    p.add_argument("--mechanisms-json", help="the JSON file the mechanisms command wrote")
    p.add_argument("--scaling", help="markdown written by norvex_scaling")
    p.add_argument("--markdown", help="also write the tables to this file")
    p.add_argument("--summary", help="write the summary (the tables of docs/performance.md) here")
    p.add_argument("--svg", help="write the chart to this file")
    p.add_argument("--svg-link", help="how the markdown refers to the chart")
    p.add_argument("--command-line", help="the command that reproduces the run")
    p.add_argument("--revision", help="the commit that was built (default: the last commit now)")
    p.add_argument("--check", action="store_true",
                   help="fail unless every benchmark of the suite ran without an error")
    p.set_defaults(run=report)

    p = sub.add_parser("docs", help="put a markdown block into a document between its markers")
    p.add_argument("--doc", required=True)
    p.add_argument("--markdown", required=True)
    p.add_argument("--chart-link", help="where the document finds the chart")
    p.set_defaults(run=docs)

    args = parser.parse_args()
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
