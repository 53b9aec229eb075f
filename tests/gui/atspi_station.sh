#!/bin/sh
# The production station where a screen reader meets it: a simulated unit on
# a pseudo-terminal, the station started on it, and its outcome read over the
# real AT-SPI bus (atspi_station.py, through atspi_combo.sh's buses).
#
# usage: atspi_station.sh PATH/TO/dtuconfig PATH/TO/dtuconfig-cli PATH/TO/dtusim FOLDER
# (FOLDER holds this script, atspi_combo.sh and atspi_station.py)
set -eu
program=$1
cli=$2
sim=$3
here=$4
work=$(mktemp -d)
simpid=""
cleanup() {
    [ -n "$simpid" ] && kill "$simpid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

cat >"$work/line.json" <<'JSON'
{ "Protocol": 0,
  "MqttBlock": { "AddrMQTT": "broker.lan", "PortMQTT": "1883", "UserMQTT": "line",
                 "PswMQTT": "pw-line", "ClientIDMQTT": "C1" },
  "Variables": [ { "PlcAddr": 1, "RegType": 3, "DataType": 1, "Addr": 100, "VarName": "T1" } ] }
JSON
"$cli" pack "$work/line.json" "$work/line.rorizo2" >/dev/null
"$sim" --config-mode --imei 866123045678901 >"$work/sim.out" 2>"$work/sim.err" &
simpid=$!
n=0
while [ ! -s "$work/sim.out" ]; do
    n=$((n + 1))
    if [ "$n" -ge 100 ]; then
        echo "FAIL: dtusim did not start" >&2
        exit 1
    fi
    sleep 0.1
done
# The slot's port is a link the reader's script makes once it listens, so
# that the unit starts (by itself) only then.
STATION_UNIT=$(head -n 1 "$work/sim.out")
STATION_LINK="$work/slot-1"
export STATION_UNIT STATION_LINK
sh "$here/atspi_combo.sh" "$program" "$here/atspi_station.py" \
    --production "$work/line.rorizo2" --port "$STATION_LINK" --station AT-1
