#!/usr/bin/env bash
# Builds the bench preset and runs every benchmark executable in
# build/bench/benchmarks, each side's repetitions interleaved at random in one
# run, then prints one table of plug-in/baseline ratios.
#   scripts/bench.sh            10 repetitions of each benchmark
#   scripts/bench.sh 30         more repetitions
# The raw results stay in build/bench/results/*.json.
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions="${1:-10}"
jobs="${VEXLO_JOBS:-$(nproc)}"

bash scripts/setup.sh

export CCACHE_BASEDIR="$PWD"
cmake --preset bench >/dev/null
cmake --build build/bench -j "$jobs" --target Vexlo >/dev/null
make -s -C build/bench/benchmarks -j "$jobs" >/dev/null

# One core for every run, the last one (least likely to be busy), so that
# both sides of a figure see the same caches and clock.
pin=""
command -v taskset >/dev/null && pin="taskset -c $(( $(nproc) - 1 ))"

results=build/bench/results
rm -rf "$results"
mkdir -p "$results"

for exe in build/bench/benchmarks/*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=$(basename "$exe")
  echo "running $name ..." >&2
  # The host window and window frame benchmarks open real windows, and
  # samplv1 (in the idle LV2 benchmark) a Qt application: they need a display.
  display=()
  if { [ "$name" = HostWindowBenchmark ] || [ "$name" = WindowFramesBenchmark ] || [ "$name" = IdleLV2Benchmark ]; } && [ -z "${DISPLAY:-}" ]; then
    display=(bash tests/support/test_display.sh)
  fi
  "${display[@]}" $pin "$exe" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
         --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true \
         --benchmark_out="$results/$name.json" --benchmark_out_format=json >/dev/null
done

python3 - "$results" <<'PY'
import glob, json, os, re, sys

rows = {}
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    with open(path) as f:
        data = json.load(f)
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        # A benchmark timed by hand (CPU seconds of the whole process) reports
        # that time as its real time.
        if "/manual_time" in name:
            b["cpu_time"] = b["real_time"]
        name = re.sub(r"/(iterations|repeats|min_time|manual_time|real_time)[^/]*", "", name)
        figure, side = name.rsplit("/", 1) if "/" in name else (name, "")
        rows.setdefault(figure, {})[side] = b

def fmt_time(b):
    return "%.3g %s" % (b["cpu_time"], b["time_unit"])

def fmt_speed(b):
    return "%.0fx" % b["x_realtime"] if "x_realtime" in b else ""

header = ("figure", "vexlo", "baseline", "ratio", "limit", "verdict", "vexlo speed", "baseline speed")
table = [header]
for figure, sides in rows.items():
    ours = sides.get("vexlo")
    others = [b for s, b in sides.items() if s != "vexlo"]
    if ours is None or not others:
        # Not a pair by the naming above: listed on its own, without a ratio.
        for side, b in sides.items():
            table.append(((figure + "/" + side).rstrip("/"), fmt_time(b), "", "", "", "", fmt_speed(b), ""))
        continue
    base = others[0]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    ratio = (ours["cpu_time"] * scale[ours["time_unit"]]) / (base["cpu_time"] * scale[base["time_unit"]])
    limit = ours.get("limit")
    verdict = "" if limit is None else ("ok" if ratio <= limit else "OVER")
    table.append((figure, fmt_time(ours), fmt_time(base), "%.3f" % ratio,
                  "" if limit is None else "%.2f" % limit, verdict, fmt_speed(ours), fmt_speed(base)))

# Figures measured as CPU use in percent of one core: the plug-in side's own
# cost is its use minus the baseline's.
notes = []
for figure, sides in rows.items():
    ours = sides.get("vexlo")
    others = [b for s, b in sides.items() if s != "vexlo"]
    if ours is not None and others and "core_percent" in ours and "core_percent" in others[0]:
        notes.append("%s: %.1f %% of one core against %.1f %%: the editor's own cost %.1f %% of one core"
                     % (figure, ours["core_percent"], others[0]["core_percent"],
                        ours["core_percent"] - others[0]["core_percent"]))

# What the window draws: frames per second and pixels per frame.
for figure, sides in rows.items():
    for side, b in sides.items():
        if "pixels_per_frame" in b:
            notes.append("%s/%s: %.1f frames per second, %.0f pixels per frame"
                         % (figure, side, b["frames_per_second"], b["pixels_per_frame"]))

widths = [max(len(row[i]) for row in table) for i in range(len(header))]
for n, row in enumerate(table):
    print("| " + " | ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)) + " |")
    if n == 0:
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for line in notes:
    print(line)
PY
echo
echo "medians of $repetitions interleaved repetitions; $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
