"""Lists what the program's open chooser offers, read over the accessibility bus as a
screen reader reads it: the names in the chooser's file list and its file types.

Usage: chooser_files.py <process id> <chooser title> <name>...
Waits until the list shows the first name given, then prints every listed name, one a
line, and then each file type as "type: " and its label. Exit code 0 when it found the
chooser and its list, 1 when not.
"""

import sys
import time

import pyatspi


def applications_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        try:
            if application is not None and application.get_process_id() == pid:
                yield application
        except Exception:  # an application leaving the bus while we look
            continue


def listed_names(pid, title):
    for application in applications_of(pid):
        for window in (application.getChildAtIndex(i) for i in range(application.childCount)):
            if window is None or window.name != title:
                continue
            cells = pyatspi.findAllDescendants(
                window, lambda o: o.getRole() == pyatspi.ROLE_TABLE_CELL and o.name)
            types = pyatspi.findAllDescendants(
                window, lambda o: o.getRole() == pyatspi.ROLE_MENU_ITEM
                and o.parent is not None and o.parent.parent is not None
                and o.parent.parent.getRole() == pyatspi.ROLE_COMBO_BOX)
            return [cell.name for cell in cells] + ["type: " + item.name for item in types]
    return None


def main():
    pid, title, first = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    deadline = time.monotonic() + 30
    names = None
    while time.monotonic() < deadline:
        names = listed_names(pid, title)
        if names is not None and first in names:
            break
        time.sleep(0.2)
    if names is None:
        print(f"FAIL: no chooser titled {title!r} on the accessibility bus", file=sys.stderr)
        return 1
    for name in names:
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
