#!/usr/bin/env bash
# Start-up benchmark: the time from starting a process to its window being
# mapped, and the process's peak memory, for dtuconfig and for a bare Qt
# Widgets window with one label, side by side in one run on one X server
# (Xvfb), alternating so that all meet the same machine load. Also measured:
# the bare window showing the program's Chinese caption (bare-cjk), and a
# window of the main window's controls built by the toolkit alone (form).
#
#   bench/bench_startup.sh [BUILD_DIR] [ROUNDS]
#
# Prints the medians and the ratios, and exits 1 when dtuconfig takes more than
# 1.3 times the bare window's time or 1.5 times its peak memory. Each run of
# dtuconfig starts as a first start (a fresh home folder, no settings).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
rounds=${2:-15}

if [ "${BENCH_STARTUP_INNER:-}" != 1 ]; then
    for tool in xvfb-run Xvfb; do
        command -v "$tool" >/dev/null || { echo "bench_startup: $tool missing (apt-get install xvfb)" >&2; exit 2; }
    done
    BENCH_STARTUP_INNER=1 exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$build" "$rounds"
fi

probe=$build/bench/startup_probe
for f in "$probe" "$build/bench/startup_bare" "$build/bench/startup_form" "$build/src/dtuconfig"; do
    [ -x "$f" ] || { echo "bench_startup: $f not built" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work
unset WAYLAND_DISPLAY QT_SCALE_FACTOR

# One measurement: prints "map_ms peak_kb".
measure() {
    local home
    home=$(mktemp -d "$work/home.XXXX")
    HOME=$home XDG_CONFIG_HOME=$home/.config "$probe" 600 20000 "$@" |
        sed -E 's/map_ms=([0-9.]+) peak_kb=([0-9]+)/\1 \2/'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

names=(bare bare-cjk form dtuconfig)
commands=("$build/bench/startup_bare" "$build/bench/startup_bare --cjk" "$build/bench/startup_form"
    "$build/src/dtuconfig")
# Warm the page cache and the font caches first; not counted.
for i in "${!names[@]}"; do
    # shellcheck disable=SC2086
    measure ${commands[$i]} >/dev/null
done
for ((r = 0; r < rounds; r++)); do
    for i in "${!names[@]}"; do
        # shellcheck disable=SC2086
        measure ${commands[$i]} >>"$work/${names[$i]}"
    done
done

printf '%-12s %12s %14s\n' program "map (ms)" "peak RSS (MB)"
declare -A map peak
for n in "${names[@]}"; do
    map[$n]=$(cut -d' ' -f1 "$work/$n" | median)
    peak[$n]=$(cut -d' ' -f2 "$work/$n" | median)
    printf '%-12s %12.1f %14.1f\n' "$n" "${map[$n]}" "$(awk -v k="${peak[$n]}" 'BEGIN { print k / 1024 }')"
done
echo "medians of $rounds rounds, alternating"

status=0
for pair in dtuconfig/bare dtuconfig/bare-cjk dtuconfig/form form/bare; do
    a=${pair%/*} b=${pair#*/}
    t=$(awk -v a="${map[$a]}" -v b="${map[$b]}" 'BEGIN { printf "%.2f", a / b }')
    m=$(awk -v a="${peak[$a]}" -v b="${peak[$b]}" 'BEGIN { printf "%.2f", a / b }')
    echo "$a / $b: time ${t}x, peak memory ${m}x"
done
t=$(awk -v a="${map[dtuconfig]}" -v b="${map[bare]}" 'BEGIN { print (a / b <= 1.3) ? "ok" : "over" }')
m=$(awk -v a="${peak[dtuconfig]}" -v b="${peak[bare]}" 'BEGIN { print (a / b <= 1.5) ? "ok" : "over" }')
echo "targets against the bare window: time <= 1.3x: $t; peak memory <= 1.5x: $m"
[ "$t" = ok ] && [ "$m" = ok ] || status=1
exit $status
