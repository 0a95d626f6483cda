#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures and reports norvex's performance against its peers.

Subcommands:
  wholerun  times whole program runs (norvex FILE, the pugixml program, the floor program,
            xmllint --debug / --noout FILE) in alternating rounds and reads their user and
            system time and peak resident memory with /usr/bin/time -v; writes a JSON file.
  pairs     runs norvex's and pugixml's read and write benchmarks as separate processes in
            alternating rounds, one corpus at a time, and writes the ratio of each round
            to a JSON file: the ratios of the targets, measured side by side.
  report    turns norvex_bench's JSON output (and optionally a wholerun and a pairs JSON
            file) into markdown tables of MiB/s and ratios to pugixml, and an SVG chart.
  docs      puts a generated markdown block into docs/performance.md between its markers.

Only the standard library is used; the chart is written as plain SVG.
"""

import argparse
import json
import os
import platform
import re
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
        entry = samples.setdefault(key, {"mibs": [], "input": run.get("input_bytes", 0),
                                         "output": run.get("output_bytes", 0)})
        entry["mibs"].append(counted / seconds / MIB)
    results = {}
    for key, entry in samples.items():
        results[key] = {"mibs": statistics.median(entry["mibs"]), "runs": len(entry["mibs"]),
                        "slowest_mibs": min(entry["mibs"]),
                        "input": entry["input"], "output": entry["output"]}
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


def target_lines(results, wholerun, pairs_data=None):
    lines = ["| target | measured | met |", "|---|---|---|"]

    def row(name, measured, met):
        verdict = "not measured" if met is None else ("yes" if met else "**no**")
        lines.append(f"| {name} | {measured} | {verdict} |")

    paired = (pairs_data or {}).get("pairs", {})

    def paired_row(name, rounds, key):
        # The median of the rounds' ratios decides; the spread of the rounds goes beside it.
        r, lo, hi = pair_summary(rounds, key)
        row(name, f"{r:.2f}x (rounds {lo:.2f}-{hi:.2f})", r >= 1.0)

    for corpus in TARGET_CORPORA:
        if f"read/{corpus}" in paired:
            paired_row(f"read {corpus} >= 1.0x pugixml (side by side, median of "
                       f"{len(paired[f'read/{corpus}'])} rounds)", paired[f"read/{corpus}"],
                       "ratio")
            continue
        r = ratio(results, "read", "norvex", corpus)
        row(f"read {corpus} >= 1.0x pugixml", "-" if r is None else f"{r:.2f}x",
            None if r is None else r >= 1.0)
    for corpus in TARGET_CORPORA:
        if f"read/{corpus}" in paired:
            paired_row(f"read {corpus} >= 1.0x pugixml on every pass (side by side: norvex's "
                       "slowest pass / pugixml's median, median of the rounds)",
                       paired[f"read/{corpus}"], "slowest_ratio")
            continue
        entry = results.get(("read", "norvex", corpus), {})
        base = results.get(("read", "pugixml", corpus), {})
        if "slowest_mibs" in entry and "mibs" in base:
            r = entry["slowest_mibs"] / base["mibs"]
            row(f"read {corpus} >= 1.0x pugixml on every pass (slowest of {entry['runs']} / "
                "pugixml's median)", f"{r:.2f}x", r >= 1.0)
    for corpus in TARGET_CORPORA:
        if f"write/{corpus}" in paired:
            paired_row(f"write {corpus} >= 1.0x pugixml save (side by side, median of "
                       f"{len(paired[f'write/{corpus}'])} rounds)", paired[f"write/{corpus}"],
                       "ratio")
            continue
        r = ratio(results, "write", "norvex", corpus)
        row(f"write {corpus} >= 1.0x pugixml save", "-" if r is None else f"{r:.2f}x",
            None if r is None else r >= 1.0)
    dumps = [results.get(("dump", "norvex", c), {}).get("mibs") for c in TARGET_CORPORA]
    dumps = [d for d in dumps if d is not None]
    if dumps:
        row("dump >= 1,000 MiB/s of output (slowest of records, text, attributes)",
            f"{fmt_mibs(min(dumps))} MiB/s", min(dumps) >= DUMP_TARGET_MIBS)
    else:
        row("dump >= 1,000 MiB/s of output", "-", None)
    files = (wholerun or {}).get("files", {})
    def whole_run_rows(corpora, label, slow, fast, met):
        # One row per corpus: the wall-time ratio of SLOW to FAST, and whether MET holds for it.
        for corpus in corpora:
            result = files.get(corpus)
            peer = fast if slow == "norvex" else slow
            if not result or peer not in result:
                row(f"whole run on {corpus} {label}", "-", None)
                continue
            r = times_ratio(result.get(slow, {}), result.get(fast, {}))
            row(f"whole run on {corpus} {label}", fmt_ratio(r), r is not None and met(r))

    whole_run_rows(TARGET_CORPORA, ">= 2x faster than the pugixml program", "pugixml program",
                   "norvex", lambda r: r >= 2.0)
    whole_run_rows(("records", "attributes"), ">= 10x faster than xmllint --debug",
                   "xmllint --debug", "norvex", lambda r: r >= 10.0)
    whole_run_rows(TARGET_CORPORA, "<= 2x the floor", "norvex", "floor", lambda r: r <= 2.0)
    spreads = [(c, files[c]["norvex"]["spread"]) for c in TARGET_CORPORA
               if "spread" in files.get(c, {}).get("norvex", {})]
    if spreads:
        worst = max(spreads, key=lambda item: item[1])
        row(f"whole run: max / median wall of {SPREAD_RUNS} runs in a row <= {SPREAD_TARGET} "
            "(largest of records, text, attributes)", f"{worst[1]:.2f} ({worst[0]})",
            worst[1] <= SPREAD_TARGET)
    else:
        row(f"whole run: max / median wall of {SPREAD_RUNS} runs in a row <= {SPREAD_TARGET}",
            "-", None)
    memories = []
    for corpus in TARGET_CORPORA:
        n = files.get(corpus, {}).get("norvex", {})
        p = files.get(corpus, {}).get("pugixml program", {})
        if n.get("ok") and p.get("ok") and p["peak_kib"]:
            memories.append((corpus, n["peak_kib"] / p["peak_kib"]))
    if memories:
        worst = max(memories, key=lambda item: item[1])
        row("whole-run peak memory <= 1.5x the pugixml program's (largest of records, text, "
            "attributes)", f"{worst[1]:.2f}x ({worst[0]})", worst[1] <= 1.5)
    else:
        row("whole-run peak memory <= 1.5x the pugixml program's", "-", None)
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

TIME_RSS = re.compile(r"Maximum resident set size \(kbytes\):\s*(\d+)")
TIME_USER = re.compile(r"User time \(seconds\):\s*([0-9.]+)")
TIME_SYS = re.compile(r"System time \(seconds\):\s*([0-9.]+)")
# The commands of a whole-run comparison, in the order of the tables.
WHOLERUN_LABELS = ["norvex", "pugixml program", "floor", "xmllint --debug", "xmllint --noout",
                   "pugixml parse"]
SPREAD_RUNS = 10
SPREAD_TARGET = 1.3


def timed_run(command, cwd, stdout=subprocess.DEVNULL):
    """Runs COMMAND under /usr/bin/time -v with its standard output thrown away (or sent to
    STDOUT); returns {"seconds", "user", "sys", "peak_kib", "status", "stderr"}."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        completed = subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + command,
                                   cwd=cwd, stdout=stdout, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        text = report.read()

    def number(pattern, kind):
        match = pattern.search(text)
        return kind(match.group(1)) if match else 0

    return {"seconds": seconds, "user": number(TIME_USER, float), "sys": number(TIME_SYS, float),
            "peak_kib": number(TIME_RSS, int), "status": completed.returncode,
            "stderr": completed.stderr}


def wholerun(args):
    results = {"runs": args.runs, "spread_runs": SPREAD_RUNS, "files": {}}
    # The programs write test.htm into their working directory: a scratch one, removed
    # afterwards.
    with tempfile.TemporaryDirectory(prefix="norvex-wholerun-") as workdir:
        for path in args.files:
            results["files"][measured_name(path)] = wholerun_file(args, path, workdir)
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)
    return 0


def measured_name(path):
    return os.path.splitext(os.path.basename(path))[0]


def floor_sizes(args, path, workdir):
    """The sizes of norvex's outputs for PATH and the fresh memory its tree takes: the peak of
    a norvex run less the peak of the floor program touching nothing."""
    stdout_path = os.path.join(workdir, "norvex.stdout")
    with open(stdout_path, "wb") as out:
        run = timed_run([os.path.abspath(args.norvex), path], workdir, stdout=out)
    stdout_bytes = os.path.getsize(stdout_path)
    os.remove(stdout_path)
    output_bytes = os.path.getsize(os.path.join(workdir, "test.htm"))
    bare = timed_run([os.path.abspath(args.floor), path, str(stdout_bytes), str(output_bytes),
                      "0"], workdir)
    touch_bytes = max(0, run["peak_kib"] - bare["peak_kib"]) * 1024
    return stdout_bytes, output_bytes, touch_bytes


def wholerun_file(args, path, workdir):
    """Runs every command of the comparison on PATH, in rounds that take each command once
    (alternating, so that a slow moment of the machine falls on all of them), then norvex and
    the pugixml program ten times in a row each for their spread; returns the medians."""
    path = os.path.abspath(path)
    name = measured_name(path)
    file_result = {"bytes": os.path.getsize(path)}
    commands = {"norvex": [os.path.abspath(args.norvex), path]}
    if args.pugixml_run:
        commands["pugixml program"] = [os.path.abspath(args.pugixml_run), path]
    if args.floor:
        stdout_bytes, output_bytes, touch_bytes = floor_sizes(args, path, workdir)
        file_result["floor_sizes"] = {"stdout": stdout_bytes, "output": output_bytes,
                                      "touch": touch_bytes}
        commands["floor"] = [os.path.abspath(args.floor), path, str(stdout_bytes),
                             str(output_bytes), str(touch_bytes)]
    commands["xmllint --debug"] = [args.xmllint, "--debug", path]
    commands["xmllint --noout"] = [args.xmllint, "--noout", path]
    commands["pugixml parse"] = [os.path.abspath(args.pugixml_peak), path]
    runs = {label: [] for label in commands}
    failures = {}
    for _ in range(args.runs):
        for label, command in commands.items():
            if label in failures:
                continue
            run = timed_run(command, workdir)
            if run["status"] != 0:
                failures[label] = (f"exit status {run['status']}: "
                                   f"{run['stderr'].decode(errors='replace')[:200]}")
                continue
            runs[label].append(run)
    for label in commands:
        if label in failures:
            file_result[label] = {"ok": False, "failure": failures[label]}
            print(f"{name}: {label}: {failures[label]}", file=sys.stderr)
            continue
        done = runs[label]
        file_result[label] = {
            "ok": True,
            "seconds": statistics.median(r["seconds"] for r in done),
            "user": statistics.median(r["user"] for r in done),
            "sys": statistics.median(r["sys"] for r in done),
            "peak_kib": statistics.median(r["peak_kib"] for r in done),
            "all_seconds": [r["seconds"] for r in done],
        }
        print(f"{name}: {label}: {file_result[label]['seconds']:.3f} s "
              f"(user {file_result[label]['user']:.2f}, sys {file_result[label]['sys']:.2f}), "
              f"{file_result[label]['peak_kib'] / 1024:.0f} MiB peak", file=sys.stderr)
    for label in ("norvex", "pugixml program"):
        if not file_result.get(label, {}).get("ok") or args.spread_runs <= 0:
            continue
        in_a_row = [timed_run(commands[label], workdir)["seconds"]
                    for _ in range(args.spread_runs)]
        spread = max(in_a_row) / statistics.median(in_a_row)
        file_result[label]["in_a_row"] = in_a_row
        file_result[label]["spread"] = spread
        print(f"{name}: {label}: {args.spread_runs} runs in a row, max / median wall "
              f"{spread:.2f}", file=sys.stderr)
    return file_result


def run_cell(r):
    if not r:
        return "-"
    if not r["ok"]:
        return "fails"
    times = f"{r['seconds']:.3f} s"
    if "user" in r:
        times += f" ({r['user']:.2f} + {r['sys']:.2f})"
    return f"{times}, {r['peak_kib'] / 1024:,.0f} MiB"


def times_ratio(slow, fast):
    if slow.get("ok") and fast.get("ok") and fast["seconds"] > 0:
        return slow["seconds"] / fast["seconds"]
    return None


def fmt_ratio(value):
    return "-" if value is None else f"{value:.2f}x"


def wholerun_lines(wholerun_data):
    runs = wholerun_data.get("runs", "?")
    spread_runs = wholerun_data.get("spread_runs", SPREAD_RUNS)
    lines = [f"Median of {runs} rounds, each round running every program once in turn; a "
             "cell is wall time (user + system time), peak resident memory, all from "
             "`/usr/bin/time -v`. norvex reads, dumps to standard output (to /dev/null here) "
             "and writes `test.htm`; the pugixml program (`pugixml_run`) does the same with "
             "pugixml; the floor (`floor_run`) reads the file, touches the fresh memory "
             "norvex's tree takes and writes outputs of norvex's sizes; pugixml parse is "
             "`pugixml_peak` (load_file and exit).",
             "",
             "| file | " + " | ".join(WHOLERUN_LABELS[:5]) + " |",
             "|---|" + "---|" * 5]
    files = wholerun_data.get("files", {})
    for name, result in files.items():
        size = f"{result.get('bytes', 0) / MIB:,.0f} MiB"
        cells = [run_cell(result.get(label)) for label in WHOLERUN_LABELS[:5]]
        lines.append(f"| {name} ({size}) | " + " | ".join(cells) + " |")
    lines += ["", "Ratios within the run (times are wall-time medians; spread is the longest "
              f"of {spread_runs} runs in a row over their median):", "",
              "| file | pugixml program / norvex | xmllint --debug / norvex | norvex / floor | "
              "norvex spread | pugixml program spread | norvex / pugixml program peak memory | "
              "norvex / pugixml parse peak memory |",
              "|---|---|---|---|---|---|---|---|"]
    for name, result in files.items():
        n = result.get("norvex", {})
        p = result.get("pugixml program", {})
        x = result.get("xmllint --debug", {})
        f = result.get("floor", {})
        pp = result.get("pugixml parse", {})

        def memory(other):
            if n.get("ok") and other.get("ok") and other["peak_kib"]:
                return fmt_ratio(n["peak_kib"] / other["peak_kib"])
            return "-"

        spread_n = fmt_ratio(n.get("spread")) if "spread" in n else "-"
        spread_p = fmt_ratio(p.get("spread")) if "spread" in p else "-"
        lines.append(f"| {name} | {fmt_ratio(times_ratio(p, n))} | "
                     f"{fmt_ratio(times_ratio(x, n))} | {fmt_ratio(times_ratio(n, f))} | "
                     f"{spread_n} | {spread_p} | {memory(p)} | {memory(pp)} |")
    return lines


# ---------------------------------------------------------------- side-by-side pairs

PAIR_OPERATIONS = ["read", "write"]


def bench_process(args, operation, library, corpus):
    """One process of norvex_bench running one benchmark; returns its passes' MiB/s."""
    with tempfile.NamedTemporaryFile("r", suffix=".json") as out:
        command = [args.bench, f"--corpus_bytes={args.size}", f"--corpus_shapes={corpus}",
                   f"--benchmark_filter=^{operation}/{library}/{corpus}/",
                   f"--benchmark_repetitions={args.reps}",
                   f"--benchmark_min_time={args.min_time}",
                   f"--benchmark_out={out.name}", "--benchmark_out_format=json"]
        completed = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True)
        if completed.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} failed: {completed.stderr.strip()}")
        _, results = load_benchmarks(out.name)
    entry = results.get((operation, library, corpus))
    if not entry or "mibs" not in entry:
        raise RuntimeError(f"{operation}/{library}/{corpus}: no result")
    return entry


def pairs(args):
    """Each round runs norvex's benchmark and pugixml's, each in a process of its own (so
    neither finds the other's freed memory), one right after the other, the order turning
    from round to round; a round's ratio compares two measurements taken seconds apart.
    The machine's speed drifts over minutes, which the ratio of two processes run side by
    side mostly cancels."""
    data = {"rounds": args.rounds, "reps": args.reps, "min_time": args.min_time,
            "size": args.size, "pairs": {}}
    for operation in PAIR_OPERATIONS:
        for corpus in args.corpora:
            rounds = []
            for i in range(args.rounds):
                order = ["norvex", "pugixml"] if i % 2 == 0 else ["pugixml", "norvex"]
                measured = {lib: bench_process(args, operation, lib, corpus) for lib in order}
                mine, theirs = measured["norvex"], measured["pugixml"]
                rounds.append({"norvex": mine["mibs"], "norvex_slowest": mine["slowest_mibs"],
                               "pugixml": theirs["mibs"],
                               "ratio": mine["mibs"] / theirs["mibs"],
                               "slowest_ratio": mine["slowest_mibs"] / theirs["mibs"]})
                print(f"pairs: {operation}/{corpus} round {i + 1}: "
                      f"{rounds[-1]['ratio']:.2f}x", file=sys.stderr)
            data["pairs"][f"{operation}/{corpus}"] = rounds
    with open(args.out, "w") as f:
        json.dump(data, f, indent=1)
    return 0


def pair_summary(rounds, key):
    values = sorted(r[key] for r in rounds)
    return statistics.median(values), values[0], values[-1]


def pairs_lines(pairs_data):
    rounds = pairs_data.get("rounds", "?")
    reps = pairs_data.get("reps", "?")
    size = pairs_data.get("size", "?")
    lines = [f"norvex's and pugixml's benchmark of one operation and corpus ({size} inputs), "
             f"each in a process of its own, run one after the other in {rounds} rounds (the order turning each "
             f"round), {reps} passes each; a round's ratio is norvex's median pass over "
             "pugixml's (MiB/s), its slowest-pass ratio norvex's slowest pass over pugixml's "
             "median. The cells give the median of the rounds' ratios and, in brackets, the "
             "lowest and highest.",
             "",
             "| operation | corpus | norvex / pugixml | slowest pass / pugixml | "
             "norvex MiB/s (median of rounds) | pugixml MiB/s |",
             "|---|---|---|---|---|---|"]
    for name, data in pairs_data.get("pairs", {}).items():
        operation, corpus = name.split("/", 1)
        r, lo, hi = pair_summary(data, "ratio")
        s, slo, shi = pair_summary(data, "slowest_ratio")
        mine = statistics.median(d["norvex"] for d in data)
        theirs = statistics.median(d["pugixml"] for d in data)
        lines.append(f"| {operation} | {corpus} | {r:.2f}x ({lo:.2f}-{hi:.2f}) | "
                     f"{s:.2f}x ({slo:.2f}-{shi:.2f}) | {fmt_mibs(mine)} | {fmt_mibs(theirs)} |")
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
        [("dump", "norvex"), ("dump", "norvex-4t"), ("destroy", "norvex")]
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
    pairs_data = None
    if args.pairs_json and os.path.exists(args.pairs_json):
        with open(args.pairs_json) as f:
            pairs_data = json.load(f)
    lines += ["", "#### Targets", ""] + target_lines(results, wholerun_data, pairs_data)
    if pairs_data:
        lines += ["", "#### Read and write side by side", ""] + pairs_lines(pairs_data)
    lines += ["", "#### In-memory throughput", ""] + benchmark_tables(context, results)
    if wholerun_data:
        lines += ["", "#### Whole runs", ""] + wholerun_lines(wholerun_data)
    if args.scaling and os.path.exists(args.scaling):
        with open(args.scaling) as f:
            lines += ["", "#### Scaling (time per input byte)", "", f.read().strip()]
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
    p.add_argument("--norvex", required=True)
    p.add_argument("--pugixml-peak", required=True)
    p.add_argument("--pugixml-run", help="the pugixml program (pugixml_run), the anchor")
    p.add_argument("--floor", help="the floor program (floor_run)")
    p.add_argument("--spread-runs", type=int, default=SPREAD_RUNS,
                   help="runs in a row of norvex and the pugixml program for the spread")
    p.add_argument("--xmllint", default="xmllint")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--out", required=True)
    p.add_argument("files", nargs="+")
    p.set_defaults(run=wholerun)

    p = sub.add_parser("pairs", help="norvex and pugixml side by side, alternating processes")
    p.add_argument("--bench", required=True, help="the norvex_bench program")
    p.add_argument("--size", default="64M")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--reps", type=int, default=5)
    p.add_argument("--min-time", default="0.2",
                   help="Google Benchmark's minimum time of a pass, in seconds")
    p.add_argument("--corpora", nargs="+", default=TARGET_CORPORA)
    p.add_argument("--out", required=True)
    p.set_defaults(run=pairs)

    p = sub.add_parser("report", help="tables and chart from the benchmark JSON")
    p.add_argument("bench_json")
    p.add_argument("--wholerun-json")
    p.add_argument("--pairs-json", help="the JSON file the pairs command wrote")
    p.add_argument("--scaling", help="markdown written by norvex_scaling")
    p.add_argument("--markdown", help="also write the tables to this file")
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
