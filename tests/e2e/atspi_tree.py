"""Reads the program's window over the accessibility bus, as a screen reader does, and
checks what it would announce: at start the window as a frame with its title, each control
with its role, its name and whether it has the keyboard focus; the text a load inserts into
the editor, as the "text inserted" events tell it, with Qt's paragraph separator (U+2029)
for each line break and no line separator (U+2028); and then the script in the editor, read
whole and line by line, as it is shown: each line its own, ended by a line break.

Usage: atspi_tree.py <process id> <expected script> <listening file> <loaded file>
Once it listens for the events it makes the listening file, and it reads the window once
the loaded file is there, made when the load is over. Exit code 0 when all is as expected. The expected script is the editor's text with "\n" for
each line break.
"""

import os
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

EXPECTED_CONTROLS = [
    # role, name, focused at start
    (pyatspi.ROLE_PUSH_BUTTON, "Load .obj", True),
    (pyatspi.ROLE_TEXT, "Import script", False),
    (pyatspi.ROLE_PUSH_BUTTON, "Save .cfg", False),
    (pyatspi.ROLE_CHECK_BOX, "Bump Map", False),
]


def find_application(pid, deadline):
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            try:
                if application is not None and application.get_process_id() == pid \
                        and application.childCount > 0:
                    return application
            except Exception:  # an application leaving the bus while we look
                continue
        time.sleep(0.1)
    return None


def read_script(editor, expected):
    """What a reader finds in the editor, against `expected`: a list of failures."""
    text = editor.queryText()
    whole = text.getText(0, -1)
    if "\u2028" in whole or "\u2029" in whole:
        return [f"the editor's text holds {whole.count(chr(0x2028))} U+2028 and "
                f"{whole.count(chr(0x2029))} U+2029"]
    if whole != expected:
        return [f"the editor's text is {whole[:200]!r}..., not {expected[:200]!r}..."]
    failures = []
    offset = 0
    for number, line in enumerate(expected.split("\n")):
        end = offset + len(line)
        middle = offset + len(line) // 2
        units = {
            "line": text.getTextAtOffset(middle, pyatspi.TEXT_BOUNDARY_LINE_START),
            "sentence": text.getTextAtOffset(middle, pyatspi.TEXT_BOUNDARY_SENTENCE_START),
        }
        for name, (found, start, stop) in units.items():
            if (found, start, stop) != (line, offset, end):
                failures.append(f"line {number + 1}: the {name} at {middle} is {found!r} "
                                f"({start}-{stop}), not {line!r} ({offset}-{end})")
        # From the line's end a word never reaches into the next line.
        for boundary in (pyatspi.TEXT_BOUNDARY_WORD_START, pyatspi.TEXT_BOUNDARY_WORD_END):
            found, start, stop = text.getTextAtOffset(end, boundary)
            if "\n" in found.rstrip("\n") or start < offset or stop > end + 1:
                failures.append(f"line {number + 1}: the word at its end is {found!r} "
                                f"({start}-{stop})")
        if len(failures) > 10:
            break
        offset = end + 1
    return failures


def inserted_by_load(pid, listening_file, loaded_file, deadline):
    """The texts of the editor's "text inserted" events until the load is over."""
    inserted = []

    def on_insert(event):
        try:
            if event.source.get_process_id() == pid and event.source.name == "Import script":
                inserted.append(event.any_data)
        except Exception:  # the editor leaving the bus while we look
            pass

    def loaded():
        if os.path.exists(loaded_file) or time.monotonic() > deadline:
            pyatspi.Registry.stop()
            return False
        return True

    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
    open(listening_file, "w").close()
    GLib.timeout_add(100, loaded)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_insert, "object:text-changed:insert")
    return inserted


def check_inserted(inserted, expected):
    """What a reader was told of the load, against `expected`: a list of failures."""
    text = "".join(inserted)
    print(f"the load inserted {len(text)} characters in {len(inserted)} events, "
          f"{text.count(chr(0x2029))} U+2029 and {text.count(chr(0x2028))} U+2028 among them")
    if "\u2028" in text:
        return [f"the inserted text holds {text.count(chr(0x2028))} U+2028"]
    if text.replace("\u2029", "\n") != expected:
        return [f"the inserted text is {text[:200]!r}..., not {expected[:200]!r}... "
                "with U+2029 for each line break"]
    return []


def check_tree(application):
    """The window and its controls as the program starts: (failures, the editor or None)."""
    windows = [application.getChildAtIndex(i) for i in range(application.childCount)]
    print("top level:", [(w.getRoleName(), w.name) for w in windows])
    frames = [w for w in windows if w.name == "KRO Obj Importer"]
    if len(frames) != 1:
        return ["no single top-level object named \"KRO Obj Importer\""], None
    frame = frames[0]
    failures = []
    if frame.getRole() != pyatspi.ROLE_FRAME:
        failures.append(f"the window is a {frame.getRoleName()}, not a frame")

    controls = [frame.getChildAtIndex(i) for i in range(frame.childCount)]
    seen = [(c.getRole(), c.name) for c in controls]
    print("controls:", [(c.getRoleName(), c.name) for c in controls])
    # The focus reaches its control as the program handles the desktop's word that its
    # window is active, which may come a moment after the window is shown.
    deadline = time.monotonic() + 10
    for role, name, focused in EXPECTED_CONTROLS:
        matching = [c for c in controls if (c.getRole(), c.name) == (role, name)]
        while focused and len(matching) == 1 and time.monotonic() < deadline and \
                not matching[0].getState().contains(pyatspi.STATE_FOCUSED):
            time.sleep(0.05)
    for role, name, focused in EXPECTED_CONTROLS:
        matching = [c for c in controls if (c.getRole(), c.name) == (role, name)]
        if len(matching) != 1:
            failures.append(f"no single {pyatspi.Role(role).value_nick} named \"{name}\" in {seen}")
            continue
        states = matching[0].getState()
        if not states.contains(pyatspi.STATE_FOCUSABLE):
            failures.append(f"\"{name}\" is not focusable")
        if states.contains(pyatspi.STATE_FOCUSED) != focused:
            failures.append(f"\"{name}\" is {'not ' if focused else ''}focused")
    if len(controls) != len(EXPECTED_CONTROLS):
        failures.append(f"{len(controls)} controls instead of {len(EXPECTED_CONTROLS)}")
    editors = [c for c in controls if c.getRole() == pyatspi.ROLE_TEXT]
    return failures, editors[0] if len(editors) == 1 else None


def main():
    pid = int(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as script:
        expected = script.read()
    application = find_application(pid, time.monotonic() + 30)
    if application is None:
        print("FAIL: the program did not appear on the accessibility bus")
        return 1
    # Reading the program more than once, this reader would keep what it learnt first of
    # each control (its focus, say): it asks the program afresh each time instead.
    application.set_cache_mask(Atspi.Cache.NONE)
    application.clear_cache()
    failures, editor = check_tree(application)
    failures += check_inserted(inserted_by_load(pid, sys.argv[3], sys.argv[4],
                                                time.monotonic() + 60), expected)
    if editor is not None:
        failures += read_script(editor, expected)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
