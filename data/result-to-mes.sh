#!/bin/sh
# An example of the station's result command ("结果命令" in the station's
# setup): the station runs it after each unit, with the unit's record as one
# JSON line on standard input, and gives it at most 10 seconds. A non-zero
# exit status (with a reason on standard error) is shown in the station's band
# and noted in the day's record; the line goes on either way.
#
# This one keeps each record in a spool file that the plant's MES collects, or
# posts it to an HTTP endpoint when MES_URL is set:
#
#   结果命令：/usr/share/dtuconfig/examples/result-to-mes.sh
#   MES_URL=https://mes.plant.lan/api/units  (in the station's environment)
set -eu
IFS= read -r record
if [ -n "${MES_URL:-}" ]; then
    printf '%s\n' "$record" |
        curl --silent --show-error --fail --max-time 8 \
            -H 'Content-Type: application/json' --data-binary @- "$MES_URL" >/dev/null
else
    spool=${MES_SPOOL:-${XDG_DATA_HOME:-$HOME/.local/share}/dtuconfig-mes/spool.jsonl}
    mkdir -p "$(dirname "$spool")"
    printf '%s\n' "$record" >>"$spool"
fi
