#!/bin/sh
# Screenshots of the main window at its first start under a real window manager
# (openbox on a virtual X server), as a person sees it: one PNG per case.
#
# usage: window-walk.sh PATH/TO/dtuconfig OUTDIR [CASE...]
# A case is NAME:SIZE:SCALE:FONTDPI:LOG, e.g. 1366x768-150-log:1366x768:1.5:0:1
# (FONTDPI 0 leaves the font size alone; LOG 1 opens 通讯记录 with the keyboard
# before the shot). Without cases, the cases the docs show are taken.
# Needs Xvfb, openbox, xwininfo, xprop, xdotool and ImageMagick's import.
set -eu

program=$1
out=$2
shift 2
if [ "$#" -eq 0 ]; then
    set -- 1366x768-100:1366x768:1:0:0 1366x768-100-log:1366x768:1:0:1 \
        1366x768-150:1366x768:1.5:0:0 1366x768-150-log:1366x768:1.5:0:1 \
        1024x600-100:1024x600:1:0:0 1024x600-100-log:1024x600:1:0:1 \
        1366x768-fontdpi192:1366x768:1:192:0
fi
for tool in Xvfb openbox xwininfo xprop xdotool import; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is missing" >&2
        exit 1
    fi
done
mkdir -p "$out"

work=$(mktemp -d)
server=""
manager=""
app=""
cleanup() {
    for pid in $app $manager $server; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

await() {
    n=0
    while ! eval "$1" >/dev/null 2>&1; do
        n=$((n + 1))
        if [ "$n" -ge "$2" ]; then
            return 1
        fi
        sleep 0.1
    done
}

shot() {
    IFS=: read -r name size scale fontdpi log <<EOF
$1
EOF
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
    server=$!
    await "[ -s '$work/display' ]" 100
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
    openbox >/dev/null 2>&1 &
    manager=$!
    await "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" 100

    rm -rf "$work/home"
    mkdir -p "$work/home"
    if [ "$fontdpi" != 0 ]; then
        export QT_FONT_DPI="$fontdpi"
    else
        unset QT_FONT_DPI
    fi
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb \
        QT_SCALE_FACTOR="$scale" "$program" >"$work/app.log" 2>&1 &
    app=$!
    await "xwininfo -root -tree | grep -q '(\"dtuconfig\"'" 150
    id=$(xwininfo -root -tree | grep '("dtuconfig"' | awk '{print $1}' | head -n 1)
    # The program places its frame once the window manager has framed it.
    sleep 6
    if [ "$log" = 1 ]; then
        # Tab goes from the port list (which has the focus at start) through the
        # device group to 通讯记录.
        xdotool windowactivate --sync "$id" 2>/dev/null || true
        xdotool windowfocus --sync "$id"
        sleep 0.5
        xdotool key --window "$id" Tab Tab Tab Tab Tab Tab Tab Tab space
        sleep 2
    fi
    import -window root "$out/$name.png"
    echo "$name: $(xwininfo -id "$id" | grep -E 'Width|Height' | tr -s ' ' | tr '\n' ' ')"

    kill "$app" "$manager" "$server" 2>/dev/null || true
    wait "$app" "$manager" "$server" 2>/dev/null || true
    app="" manager="" server=""
}

for c in "$@"; do
    shot "$c"
done
