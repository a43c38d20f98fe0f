#!/usr/bin/python3
"""Keys in every layout: runs the program on an X server of its own under each keyboard
layout a Russian user has (setxkbmap us,ru and ru,us, the first one active), presses keys by
their keycodes through XTest as the keyboard does, and checks over the accessibility bus that
each shortcut the menus show, and Shift+F10 and the Menu key, do what they do in the Latin
layout, with the focus in each box they belong to.

Usage: layout_keys.py PROGRAM. Exits 77 (skipped) only where the X server, setxkbmap, XTest or
the accessibility bus cannot be had."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from atspi_bus import WELCOME, Keyboard, Program, display_and_bus, pump_events, run_on_bus, stop, verdict, wait_for  # noqa: E402

INSIDE = "BREVOLTA_LAYOUT_SESSION"

# (keys, focused box, what must happen): a window of that name shows, the box's whole text is
# selected, or its pop-up menu opens.
ROWS = [
    (("Alt", "L"), "Кому", ("window", "Укажите файл со списком e-mail адресов.")),
    (("Alt", "S"), "Кому", ("window", "Укажите файл, куда сохранить список e-mail`ов.")),
    (("Control", "A"), "Кому", ("selected", None)),
    (("Control", "L"), "Текст сообщения", ("window", "Укажите файл *.txt с текстом сообщения.")),
    (("Control", "S"), "Текст сообщения",
     ("window", "Укажите файл, куда сохранить текст сообщения.")),
    (("Control", "A"), "Текст сообщения", ("selected", None)),
    (("F1",), "От", ("window", WELCOME)),
    (("F1",), "Текст сообщения", ("window", WELCOME)),
    (("Shift", "F10"), "Кому", ("menu", "Загрузить из файла")),
    (("Shift", "F10"), "Текст сообщения", ("menu", "Загрузить из файла")),
    (("Menu",), "Текст сообщения", ("menu", "Загрузить из файла")),
]


def run_layout(pyatspi, keyboard, program, workdir, layouts):
    subprocess.run(["setxkbmap", "-layout", layouts], check=True)
    failures = []
    running = Program(pyatspi, keyboard, program, workdir)
    try:
        wait_for("the welcome box", lambda: running.window(WELCOME), 30)
        keyboard.press("Return")
        wait_for("the welcome box to close", lambda: not running.window(WELCOME))
        for keys, box_name, (outcome, name) in ROWS:
            row = f"{layouts}: {'+'.join(keys)} in {box_name!r}"
            box = running.box(box_name)
            box.queryComponent().grabFocus()
            wait_for(f"the focus in {box_name!r}", lambda: running.focused(box))
            if outcome == "selected":
                # Start from a caret with nothing selected.
                box.queryText().setCaretOffset(0)
                wait_for("no selection", lambda: box.queryText().getNSelections() == 0, 5)
            keyboard.press(*keys)
            try:
                if outcome == "window":
                    wait_for(name, lambda: running.window(name), 10)
                    keyboard.press("Escape") if name != WELCOME else keyboard.press("Return")
                    wait_for(f"{name!r} to close", lambda: not running.window(name))
                elif outcome == "selected":
                    wait_for("the whole text selected", lambda: running.whole_selected(box), 10)
                else:
                    wait_for("the pop-up menu", lambda: running.menu_item(name), 10)
                    keyboard.press("Escape")
                    wait_for("the focus back in the box", lambda: running.focused(box))
                print(f"ok: {row}")
            except AssertionError as missed:
                failures.append(f"{row}: {missed}")
                print(f"FAIL: {row}: {missed}")
                # Leave no window open for the next row.
                keyboard.press("Escape")
                time.sleep(0.5)
                pump_events()
    finally:
        running.stop()
    return failures


def inside_session(program):
    with display_and_bus("brevolta-layout-") as (display, workdir):
        keyboard = Keyboard(display)
        import pyatspi
        failures = []
        # The Latin layout first, then the Russian one active with the Latin one beside it.
        for layouts in ("us,ru", "ru,us"):
            failures += run_layout(pyatspi, keyboard, program, workdir, layouts)
    return verdict(failures, "every shortcut works in every layout")


if __name__ == "__main__":
    sys.exit(run_on_bus(__file__, __doc__, INSIDE, inside_session, ("setxkbmap",)))
