#!/usr/bin/env python3
"""Summarises a benchmark run of scripts/bench.

   bench-summary.py OUT PLOT

Reads OUT/bench.json (Google Benchmark), OUT/memory.json and OUT/idle.json; writes OUT/summary.csv
and OUT/table.md, prints the table and the targets with their verdicts, and, from a run of all
three sizes, redraws PLOT (a PNG, through gnuplot, with its data in OUT/search-latency.dat).
"""
import csv, json, statistics, subprocess, sys

out, plot = sys.argv[1], sys.argv[2]
with open(f"{out}/bench.json") as f:
    runs = json.load(f)["benchmarks"]

# Medians over the repetitions of each run's per-command medians. Names are case/side/notes:
# "paired" runs measure the bot (bot_us) and raw SQLite (raw_us) in alternation, "raw-noindex"
# runs the raw statement without the lookup index (raw_us).
values = {}
for run in runs:
    if run.get("run_type") != "iteration" or run.get("error_occurred"):
        continue
    case, side, notes = run["run_name"].replace("/real_time", "").split("/")
    for counter in ("bot_us", "raw_us", "ratio"):
        if counter in run:
            values.setdefault((case, int(notes), side, counter), []).append(run[counter])
medians = {key: statistics.median(found) for key, found in values.items()}

cases = ["search_10_hits", "search_1000_hits", "show_id", "show_action", "show_today", "store",
         "reminders_list"]
commands = {"search_10_hits": "search:kumquat (10 hits)", "search_1000_hits": "search:plumber (1,000 hits)",
            "show_id": "show:N", "show_action": "show:remind (100 rows)", "show_today": "show:today (20 rows)",
            "store": "todo:<text> (store)", "reminders_list": "reminders: (10,000 pending)"}
sizes = sorted({key[1] for key in medians})
rows = []
for case in cases:
    for notes in sizes:
        bot = medians.get((case, notes, "paired", "bot_us"))
        raw = medians.get((case, notes, "paired", "raw_us"))
        ratio = medians.get((case, notes, "paired", "ratio"))
        if bot is None or raw is None or ratio is None:
            continue
        noindex = medians.get((case, notes, "raw-noindex", "raw_us"))
        rows.append({"case": case, "notes": notes, "bot_median_us": round(bot, 1), "raw_median_us": round(raw, 1),
                     "ratio": round(ratio, 3), "raw_noindex_median_us": round(noindex, 1) if noindex else ""})
with open(f"{out}/summary.csv", "w", newline="") as f:
    writer = csv.DictWriter(f, fieldnames=["case", "notes", "bot_median_us", "raw_median_us", "ratio",
                                           "raw_noindex_median_us"])
    writer.writeheader()
    writer.writerows(rows)
table = {(row["case"], row["notes"]): row for row in rows}

def us(value):
    return f"{value:,.0f}" if value >= 100 else f"{value:.1f}"

lines = ["| command | notes | bot (µs) | raw SQLite (µs) | bot / raw | raw without the index (µs) |",
         "|---|---:|---:|---:|---:|---:|"]
for row in rows:
    noindex = us(row["raw_noindex_median_us"]) if row["raw_noindex_median_us"] != "" else ""
    lines.append(f"| `{commands[row['case']]}` | {row['notes']:,} | {us(row['bot_median_us'])} | "
                 f"{us(row['raw_median_us'])} | {row['ratio']:.2f} | {noindex} |")

def verdict(ok):
    return "holds" if ok else "DOES NOT HOLD"

targets = []
big = 1000000  # the targets are set at a million notes
if big not in sizes:
    targets.append("targets: not measured (no run at 1,000,000 notes)")
def pair(case):
    row = table.get((case, big))
    return (row["bot_median_us"], row["ratio"]) if row else (None, None)
bot, ratio = pair("search_10_hits")
if bot is not None:
    targets.append(f"search, 10 hits, {big:,} notes: {us(bot)} µs (≤ 2,000) and {ratio:.2f} × raw (≤ 1.2): "
                   f"{verdict(bot <= 2000 and ratio <= 1.2)}")
bot, ratio = pair("search_1000_hits")
if bot is not None:
    targets.append(f"search, 1,000 hits, {big:,} notes: {ratio:.2f} × raw (≤ 1.2): {verdict(ratio <= 1.2)}")
bot, ratio = pair("store")
if bot is not None:
    targets.append(f"store, {big:,} notes: {ratio:.2f} × raw (≤ 1.2): {verdict(ratio <= 1.2)}")
def from_result(name, line, missing):
    """line(the JSON in OUT/name), or missing when that file is absent, unreadable or incomplete."""
    try:
        with open(f"{out}/{name}") as f:
            return line(json.load(f))
    except (OSError, ValueError, KeyError):
        return missing
targets.append(from_result(
    "memory.json",
    lambda memory: f"RSS after 10,000 commands: {memory['ratio_10000_to_100']:.3f} × RSS after 100 (≤ 1.05): "
                   f"{verdict(memory['holds'])}",
    "RSS: no result"))
targets.append(from_result(
    "idle.json",
    lambda idle: f"idle: {idle['cpu_seconds']:.4f} s of CPU over {idle['seconds']} s, {idle['wakeups']} wake-ups "
                 f"(0.00 s when rounded to hundredths): {verdict(round(idle['cpu_seconds'], 2) == 0)}",
    "idle: not measured (no XMPP rig)"))
with open(f"{out}/table.md", "w") as f:
    f.write("\n".join(lines) + "\n\n" + "\n".join(f"- {t}" for t in targets) + "\n")
print("\n".join(lines))
print()
print("\n".join(targets))

# Search latency against the number of notes, bot and raw, log-log; only from a run of all sizes.
if sizes != [10000, 100000, 1000000]:
    print("\nplot: not redrawn (it needs the runs at all three sizes)")
    sys.exit(0)
series = [(case, side) for case in ("search_10_hits", "search_1000_hits") for side in ("bot", "raw")]
with open(f"{out}/search-latency.dat", "w") as f:
    f.write("# notes " + " ".join(f"{c}/{s}" for c, s in series) + "\n")
    for notes in sizes:
        f.write(f"{notes} " + " ".join(str(medians.get((c, notes, "paired", f"{s}_us"), "NaN"))
                                       for c, s in series) + "\n")
titles = {"search_10_hits": "10 hits", "search_1000_hits": "1,000 hits"}
plots = ", ".join(
    f"'{out}/search-latency.dat' using 1:(column({i + 2}) / 1000) with linespoints lw 2 pt 7 "
    f"dt {1 if side == 'bot' else 2} lc {1 if case == 'search_10_hits' else 2} "
    f"title '{titles[case]}, {'bot (search:)' if side == 'bot' else 'raw SQLite'}'"
    for i, (case, side) in enumerate(series))
script = f"""
set terminal pngcairo size 720,440 font 'sans,10'
set output '{plot}'
set title 'Search latency (median) against the number of notes'
set xlabel 'notes'
set ylabel 'milliseconds'
set logscale xy
set format x '%.0t×10^{{%T}}'
set xrange [7000:1400000]
set yrange [0.05:20]
set grid
set key bottom right
set arrow from 7000,2 to 1400000,2 nohead dt 3 lw 1.5 lc rgb '#c00000'
set label 'target for 10 hits at 10^6 notes: 2 ms' at 9000,2.6 tc rgb '#c00000'
plot {plots}
"""
subprocess.run(["gnuplot"], input=script, text=True, check=True)
print(f"\nplot: {plot}")
