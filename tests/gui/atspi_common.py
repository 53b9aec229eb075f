"""What the AT-SPI checks share: the verdict lines and the program under test
on the accessibility bus (process id in argv[1])."""

import sys

import pyatspi

PID = int(sys.argv[1])
failures = []


def check(ok, what):
    print(("PASS " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == PID:
                return app
        except Exception:
            pass
    return None
