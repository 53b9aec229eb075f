#!/bin/sh
# The list boxes of the desktop program where a screen reader meets them: over
# the real AT-SPI bus. Starts a virtual X server (Xvfb) on a free display, a
# private session bus and the accessibility bus launcher on it, runs the real
# program with its accessibility bridge on, and reads the window with pyatspi
# (atspi_combo.py). Nothing of the user's own session is used.
#
# usage: atspi_combo.sh PATH/TO/dtuconfig PATH/TO/SCRIPT.py [ARGUMENT…]
# (the arguments go to the program)
set -eu

program=$1
script=$2
shift 2
launcher=/usr/libexec/at-spi-bus-launcher
# Debian's own interpreter, where python3-pyatspi is installed (a python3
# earlier on the PATH, from pyenv or a virtual environment, does not see it).
python=/usr/bin/python3
for tool in Xvfb dbus-daemon dbus-send "$python"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is missing (scripts/setup-debian.sh installs it)" >&2
        exit 1
    fi
done
if [ ! -x "$launcher" ]; then
    echo "FAIL: $launcher is missing (at-spi2-core; scripts/setup-debian.sh installs it)" >&2
    exit 1
fi
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
    echo "FAIL: pyatspi is missing (python3-pyatspi; scripts/setup-debian.sh installs it)" >&2
    exit 1
fi

unset AT_SPI_BUS_ADDRESS
work=$(mktemp -d)
server=""
bus=""
a11y=""
app=""
cleanup() {
    for pid in $app $a11y $bus $server; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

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

# Xvfb picks a free display number itself and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
if ! await "[ -s '$work/display' ]" 100; then
    echo "FAIL: Xvfb did not start" >&2
    exit 1
fi
DISPLAY=:$(cat "$work/display")
export DISPLAY

# A session bus of our own; it writes its address to fd 4.
dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$work/bus" 2>"$work/bus.log" &
bus=$!
if ! await "[ -s '$work/bus' ]" 100; then
    echo "FAIL: the session bus did not start" >&2
    cat "$work/bus.log" >&2
    exit 1
fi
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS

# The launcher starts the accessibility bus and its registry, and names itself
# org.a11y.Bus on the session bus, where the program and pyatspi ask for it.
mkdir -p "$work/home/.config" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
a11y=$!
if ! await "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress" 100; then
    echo "FAIL: the accessibility bus did not start" >&2
    cat "$work/launcher.log" >&2
    exit 1
fi

QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
    "$program" "$@" >"$work/app.log" 2>&1 &
app=$!

if "$python" "$script" "$app"; then
    status=0
else
    status=1
    echo "--- dtuconfig's output:" >&2
    cat "$work/app.log" >&2
fi
exit $status
