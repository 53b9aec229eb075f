#!/usr/bin/env python3
"""What a screen reader is told of the production station over the AT-SPI bus.

Run by atspi_station.sh against the real station (process id in argv[1]) with
one simulated unit, put on slot 1 (its port's link made) once this script
listens; it starts by itself. Checks, as Orca hears
them: the outcome appears as an alert named "工位 1：成功 ✓" wherever the focus
is (as "工位 1：端口不在" was before the unit came); the tile reads as its name
with its state as its description.
"""

import os
import sys

import pyatspi
from gi.repository import GLib

from atspi_common import application, check, failures

alerts = []


def on_showing(event):
    try:
        if event.detail1 == 1 and event.source.getRole() == pyatspi.ROLE_ALERT:
            alerts.append(event.source.name)
    except Exception:
        pass
    if any(a.startswith(("工位 1：成功", "工位 1：失败")) for a in alerts):
        pyatspi.Registry.stop()


def give_up():
    pyatspi.Registry.stop()
    return False


def plug_in():
    os.symlink(os.environ["STATION_UNIT"], os.environ["STATION_LINK"])
    return False


def main():
    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    # As a reader does: told of changed names, so that none is read stale.
    pyatspi.Registry.registerEventListener(lambda e: None, "object:property-change")
    # The program learns of the listener over the bus: a moment for it.
    GLib.timeout_add_seconds(2, plug_in)
    GLib.timeout_add_seconds(60, give_up)
    pyatspi.Registry.start()
    outcomes = [a for a in alerts if not a.endswith("端口不在")]
    check(outcomes == ["工位 1：成功 ✓"], "the outcome is said as an alert: %r" % alerts)

    app = application()
    check(app is not None, "the station is on the accessibility bus")
    if app is None:
        return
    tile = pyatspi.findDescendant(app, lambda o: o is not None and o.name == "工位 1")
    check(tile is not None, 'a tile named "工位 1"')
    if tile is not None:
        check(tile.description == "成功 ✓", "the tile's description is its state: %r"
              % tile.description)


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
