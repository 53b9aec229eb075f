#!/usr/bin/env python3
"""What a screen reader finds of the window's list boxes over the AT-SPI bus.

Run by atspi_combo.sh against the real dtuconfig (process id in argv[1]) on a
private X server, session bus and accessibility bus. Checks, as Orca would
read them: the baud list named by its label, its items as the children of its
list with the chosen one selected; the protocol list expanded while its list is
dropped down; the port list's edit named; the 生产 button in the tree; the step
labels in the device steps' descriptions.
"""

import sys
import time

import pyatspi

from atspi_common import application, check, failures


def await_value(read, want, seconds=10.0):
    """Polls read() until it gives want (the bus is asynchronous)."""
    end = time.monotonic() + seconds
    got = None
    while time.monotonic() < end:
        try:
            got = read()
        except Exception as e:  # an object that went away while polled
            got = repr(e)
        if got == want:
            return got
        time.sleep(0.1)
    return got


def find_combo(root, name):
    return pyatspi.findDescendant(
        root,
        lambda o: o is not None and o.getRole() == pyatspi.ROLE_COMBO_BOX and o.name == name,
    )


def list_of(combo):
    return combo.getChildAtIndex(0) if combo.childCount > 0 else None


def items(lst):
    return [lst.getChildAtIndex(i).name for i in range(lst.childCount)]


def selected(lst):
    out = []
    for i in range(lst.childCount):
        item = lst.getChildAtIndex(i)
        if item.getState().contains(pyatspi.STATE_SELECTED):
            out.append(item.name)
    return out


def main():
    end = time.monotonic() + 30
    app = baud = None
    while time.monotonic() < end and baud is None:
        app = application()
        if app is not None:
            baud = find_combo(app, "波特率")
        if baud is None:
            time.sleep(0.25)
    check(app is not None, "the program is on the accessibility bus")
    check(baud is not None, 'a combo box named "波特率"')
    if baud is None:
        return

    lst = list_of(baud)
    check(lst is not None and lst.getRole() == pyatspi.ROLE_LIST,
          "the baud box's first child is its list (children: %d)" % baud.childCount)
    if lst is not None:
        got = items(lst)
        check(got == ["9600", "19200", "38400", "57600", "115200"], "the baud items: %r" % got)
        got = selected(lst)
        check(got == ["9600"], "the chosen baud rate is selected: %r" % got)
    check(not baud.getState().contains(pyatspi.STATE_EXPANDED), "the baud box is not expanded")

    protocol = find_combo(app, "协议")
    check(protocol is not None, 'a combo box named "协议"')
    if protocol is not None:
        plist = list_of(protocol)
        got = items(plist) if plist is not None else None
        check(got == ["MQTT协议", "TCP协议", "组态云协议"], "the protocol items: %r" % got)
        got = selected(plist) if plist is not None else None
        check(got == ["MQTT协议"], "the chosen protocol is selected: %r" % got)
        check(not protocol.getState().contains(pyatspi.STATE_EDITABLE),
              "the protocol box takes no typed text")
        action = protocol.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        check("ShowMenu" in names, "the protocol box can drop its list down: %r" % names)
        if "ShowMenu" in names:
            show = names.index("ShowMenu")
            action.doAction(show)
            got = await_value(lambda: protocol.getState().contains(pyatspi.STATE_EXPANDED), True)
            check(got is True, "the protocol box is expanded while its list is down")
            action.doAction(show)
            got = await_value(lambda: protocol.getState().contains(pyatspi.STATE_EXPANDED), False)
            check(got is False, "and collapsed once it is up again")

    port = find_combo(app, "下载端口")
    check(port is not None, 'a combo box named "下载端口"')
    if port is not None:
        check(port.childCount == 2, "the port box has its list and its edit (%d)" % port.childCount)
        if port.childCount == 2:
            edit = port.getChildAtIndex(1)
            check(edit.getRole() == pyatspi.ROLE_TEXT and edit.name == "下载端口",
                  "the port box's edit is named: %s %r" % (edit.getRoleName(), edit.name))

    # The 生产 button in the menu bar's corner is in the tree, and each device
    # step's button carries its step label in its description.
    production = pyatspi.findDescendant(app, lambda o: o is not None and o.name == "生产")
    check(production is not None, 'the control named "生产" is in the tree')
    for name, step in (("进入配置", "第一步"), ("下载配置", "第二步"), ("重启设备", "第三步")):
        button = pyatspi.findDescendant(
            app, lambda o, n=name: o is not None and o.name == n
            and o.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        got = button.description if button is not None else None
        check(got is not None and got.startswith(step),
              "%s is described from %s: %r" % (name, step, got))



if __name__ == "__main__":
    try:
        main()
    except Exception as e:
        failures.append(repr(e))
        print("FAIL " + repr(e), flush=True)
    sys.exit(1 if failures else 0)
