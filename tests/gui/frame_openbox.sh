#!/bin/sh
# The desktop program's first start under a real window manager: on each screen
# size and scale below, the whole frame (title bar included) must be on the
# screen and centred on it. Runs the real program on a virtual X server (Xvfb)
# with openbox, each time with a fresh home folder, and reads the frame with
# xwininfo and the window manager's _NET_FRAME_EXTENTS.
#
# usage: frame_openbox.sh PATH/TO/dtuconfig
set -eu

program=$1
for tool in Xvfb openbox xwininfo xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is missing (scripts/setup-debian.sh installs it)" >&2
        exit 1
    fi
done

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

failures=0

# Waits up to $2 tenths of a second for command $1 to succeed.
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

check() {
    size=$1
    scale=$2
    width=${size%x*}
    height=${size#*x}
    label="${size} at scale ${scale}"

    # Xvfb picks a free display number itself and writes it to fd 3.
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
    server=$!
    if ! await "[ -s '$work/display' ]" 100; then
        echo "FAIL $label: Xvfb did not start" >&2
        exit 1
    fi
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
    openbox >/dev/null 2>&1 &
    manager=$!
    # openbox is up once it has named itself on the root window.
    if ! await "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" 100; then
        echo "FAIL $label: openbox did not start" >&2
        exit 1
    fi

    rm -rf "$work/home"
    mkdir -p "$work/home"
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb \
        QT_SCALE_FACTOR="$scale" "$program" >"$work/app.log" 2>&1 &
    app=$!

    find_window() {
        xwininfo -root -tree | grep '("dtuconfig"' | awk '{print $1}' | head -n 1
    }
    if ! await "[ -n \"\$(find_window)\" ]" 150; then
        echo "FAIL $label: the window did not appear" >&2
        cat "$work/app.log" >&2
        exit 1
    fi
    id=$(find_window)
    if ! await "xprop -id $id _NET_FRAME_EXTENTS | grep -q '='" 100; then
        echo "FAIL $label: openbox did not frame the window" >&2
        exit 1
    fi
    # The program moves its window once the frame is known, which on a loaded
    # machine may take a while: the frame is read until it stands where it
    # belongs (wholly on the screen and centred), the event this test waits
    # for; only if it never gets there does the test fail, with where it stood.
    n=0
    while :; do
        extents=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
        set -- $extents
        left=$1 right=$2 top=$3 bottom=$4
        info=$(xwininfo -id "$id")
        cx=$(echo "$info" | awk '/Absolute upper-left X/ {print $4}')
        cy=$(echo "$info" | awk '/Absolute upper-left Y/ {print $4}')
        cw=$(echo "$info" | awk '/  Width:/ {print $2}')
        ch=$(echo "$info" | awk '/  Height:/ {print $2}')
        fx=$((cx - left))
        fy=$((cy - top))
        fw=$((cw + left + right))
        fh=$((ch + top + bottom))
        frame="frame ${fw}x${fh}+${fx}+${fy}"
        onscreen=1
        if [ "$fx" -lt 0 ] || [ "$fy" -lt 0 ] || [ $((fx + fw)) -gt "$width" ] ||
            [ $((fy + fh)) -gt "$height" ]; then
            onscreen=0
        fi
        # Centred: off the centre by at most the two screen pixels that a
        # fractional scale and halving can round away (the space left and
        # right, above and below, differs by at most twice that).
        dx=$((width - fw - 2 * fx))
        dy=$((height - fh - 2 * fy))
        centred=1
        if [ "${dx#-}" -gt 4 ] || [ "${dy#-}" -gt 4 ]; then
            centred=0
        fi
        if [ "$onscreen" -eq 1 ] && [ "$centred" -eq 1 ]; then
            break
        fi
        n=$((n + 1))
        if [ "$n" -ge 480 ]; then # two minutes: the program never placed it
            break
        fi
        sleep 0.25
    done

    ok=1
    if [ "$onscreen" -eq 0 ]; then
        echo "FAIL $label: $frame is not wholly on the ${size} screen" >&2
        ok=0
    fi
    if [ "$centred" -eq 0 ]; then
        echo "FAIL $label: $frame is not centred on the ${size} screen" >&2
        ok=0
    fi
    if [ "$ok" -eq 1 ]; then
        echo "PASS $label: $frame"
    else
        echo "  frame extents $extents; client ${cw}x${ch}+${cx}+${cy}" >&2
        cat "$work/app.log" >&2
        failures=$((failures + 1))
    fi

    kill "$app" "$manager" "$server" 2>/dev/null || true
    wait "$app" "$manager" "$server" 2>/dev/null || true
    app="" manager="" server=""
}

check 1024x600 1
check 1024x600 1.5
check 1366x768 1
check 1366x768 1.5

if [ "$failures" -gt 0 ]; then
    exit 1
fi
