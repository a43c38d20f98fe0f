#!/usr/bin/python3
"""What keys and pastes put into the text boxes, through the real window under a window manager
(openbox) on an X server of its own, keys pressed by their keycodes through XTest:

- Alt with a letter or a digit types nothing into any box, the window's four and Qt's own in
  the file dialog, the folder picker and its new-folder box, in the Russian and the Latin
  layout; the recipient list's Alt+L and Alt+S still open their dialogs there, and Alt with
  the underlined letter of the file dialog's "Имя файла:" still goes to its box. AltGr, which
  a layout needs for some characters, still types.
- A paste from a clipboard owner that answers one request (xclip -loops 1) comes in whole,
  by Ctrl+V, Shift+Insert and the middle button, in every box; one over the capacity of a
  one-line box is refused whole.

Usage: box_input.py PROGRAM. Exits 77 (skipped) only where the X server, setxkbmap, XTest,
xclip, xdotool, openbox or the accessibility bus cannot be had."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from atspi_bus import display_and_bus, pump_events, run_on_bus, verdict, wait_for  # noqa: E402
from atspi_bus import KEYCODES, WELCOME, Keyboard, Program  # noqa: E402

INSIDE = "BREVOLTA_BOX_INPUT_SESSION"

# X keycodes of the evdev keyboard besides those the layout run uses: the key that bears 5,
# V, И (B) in the Russian layout, Insert, and the right Alt (AltGr where a layout says so).
KEYCODES.update({"5": 14, "V": 55, "B": 56, "BackSpace": 22, "Tab": 23, "Insert": 118,
                 "AltGr": 108})

LOAD = "Укажите файл со списком e-mail адресов."
SAVE = "Укажите файл, куда сохранить список e-mail`ов."
PICKER = "Обзор папок"
NEW_FOLDER = "Новая папка"
# The main window's boxes; the recipient list's Alt keys open these dialogs.
BOXES = ["От", "Тема", "Кому", "Текст сообщения"]
LIST_DIALOGS = {("Кому", "L"): LOAD, ("Кому", "S"): SAVE}
ALT_KEYS = ["L", "S", "5"]
CAPACITY = 32767


class Session(Program):
    def __init__(self, pyatspi, keyboard, program, workdir):
        super().__init__(pyatspi, keyboard, program, workdir)
        self.failures = []

    def greeted(self):
        """Answers the welcome box of a first launch with Enter, once it has the keyboard."""
        box = wait_for("the welcome box", lambda: self.window(WELCOME), 30)
        wait_for("the welcome box's button to have the focus", lambda: self.pyatspi.findDescendant(
            box, lambda n: n.getRoleName() == "push button" and self.focused(n)), 20)
        self.keys.press("Return")
        wait_for("the welcome box to close", lambda: not self.window(WELCOME))

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAIL:", message)
        return condition

    def text_of(self, box):
        text = box.queryText()
        return text.getText(0, text.characterCount)

    def focused_text(self, window):
        """The focused text box of `window`, waited for."""
        return wait_for(f"a focused box in {window.name!r}", lambda: self.pyatspi.findDescendant(
            window, lambda n: n.getRoleName() == "text" and self.focused(n)), 20)

    def prepare(self, box, text):
        """`text` in the box, the caret at its end, the focus there."""
        box.queryComponent().grabFocus()
        wait_for("the focus in the box", lambda: self.focused(box))
        box.queryEditableText().setTextContents(text)
        wait_for(f"{text!r} in the box", lambda: self.text_of(box) == text)
        box.queryText().setCaretOffset(len(text))

    def nothing_typed(self, box, before, row):
        """A plain 5 after the key types itself: once it is in, the key has been handled, and
        the box holds what it held, with the 5."""
        self.keys.press("5")
        try:
            wait_for("the plain 5", lambda: self.text_of(box).endswith("5"), 10)
        except AssertionError:
            pass
        self.check(self.text_of(box) == before + "5",
                   f"{row}: the box holds {self.text_of(box)!r}, not {before + '5'!r}")
        self.keys.press("BackSpace")

    def alt_in(self, box, row_prefix, dialogs=None):
        """Alt with each key in `box`: nothing typed; in the recipient list the dialogs of its
        Alt keys open and are closed again."""
        for key in ALT_KEYS:
            row = f"{row_prefix}: Alt+{key}"
            failed = len(self.failures)
            self.prepare(box, "abc")
            self.keys.press("Alt", key)
            dialog = (dialogs or {}).get(key)
            if dialog:
                try:
                    wait_for(dialog, lambda: self.window(dialog), 10)
                    self.keys.press("Escape")
                    wait_for(f"{dialog!r} to close", lambda: not self.window(dialog))
                except AssertionError as missed:
                    self.check(False, f"{row}: {missed}")
                wait_for("the focus back in the box", lambda: self.focused(box))
            self.nothing_typed(box, "abc", row)
            if len(self.failures) == failed:
                print(f"ok: {row}")


def alt_keys(pyatspi, keyboard, program, workdir, layouts):
    subprocess.run(["setxkbmap", "-layout", layouts], check=True)
    running = Session(pyatspi, keyboard, program, workdir)
    try:
        running.greeted()
        for name in BOXES:
            dialogs = {key: LIST_DIALOGS[(name, key)] for key in ALT_KEYS
                       if (name, key) in LIST_DIALOGS}
            running.alt_in(running.box(name), f"{layouts}: {name!r}", dialogs)

        # The file dialog's name box, and its label's mnemonic, Alt+И in the Russian layout.
        running.box("Кому").queryComponent().grabFocus()
        keyboard.press("Alt", "L")
        dialog = wait_for(LOAD, lambda: running.window(LOAD), 10)
        name_box = running.focused_text(dialog)
        running.alt_in(name_box, f"{layouts}: the file dialog's name box")
        if layouts.startswith("ru"):
            keyboard.press("Tab")
            wait_for("the focus out of the name box", lambda: not running.focused(name_box))
            keyboard.press("Alt", "B")
            time.sleep(0.5)
            running.check(running.focused(name_box) and running.text_of(name_box) == "abc",
                          f"{layouts}: Alt+И does not go to the name box untouched")
        keyboard.press("Escape")
        wait_for(f"{LOAD!r} to close", lambda: not running.window(LOAD))

        # The folder picker's location box and the new-folder box, behind Create, which the
        # inputs offer again once they are long enough.
        for name, text in (("От", "me@example.org"), ("Кому", "you@example.org")):
            running.prepare(running.box(name), text)
        create = pyatspi.findDescendant(running.window("Oxa Brevolta v1.0"),
                                        lambda n: n.getRoleName() == "push button" and
                                        n.name == "Создать письма")
        create.queryComponent().grabFocus()
        wait_for("the focus on Create", lambda: running.focused(create))
        keyboard.press("Return")
        picker = wait_for(PICKER, lambda: running.window(PICKER), 20)
        location = pyatspi.findDescendant(picker, lambda n: n.getRoleName() == "text")
        running.alt_in(location, f"{layouts}: the picker's location box")
        # A folder there again, where a new one can be made.
        running.prepare(location, workdir)
        new = pyatspi.findDescendant(picker, lambda n: n.getRoleName() == "push button" and
                                     n.name == NEW_FOLDER)
        # Pressed through its action: the box it opens runs a loop of its own, which a key
        # that opened it would still be held in.
        new.queryAction().doAction(0)
        asked = wait_for(NEW_FOLDER, lambda: running.window(NEW_FOLDER), 20)
        running.alt_in(running.focused_text(asked), f"{layouts}: the new-folder box")
        keyboard.press("Escape")
        wait_for(f"{NEW_FOLDER!r} to close", lambda: not running.window(NEW_FOLDER))
        keyboard.press("Escape")
        wait_for(f"{PICKER!r} to close", lambda: not running.window(PICKER))
    except AssertionError as missed:
        running.check(False, f"{layouts}: {missed}")
    finally:
        running.stop()
    return running.failures


def altgr(pyatspi, keyboard, program, workdir):
    """AltGr+5 types the euro sign of the international layout; the left Alt with 5 nothing."""
    subprocess.run(["setxkbmap", "-layout", "us", "-variant", "altgr-intl"], check=True)
    running = Session(pyatspi, keyboard, program, workdir)
    try:
        running.greeted()
        for name in BOXES:
            box = running.box(name)
            running.prepare(box, "abc")
            keyboard.press("AltGr", "5")
            try:
                wait_for("the euro sign", lambda: running.text_of(box) == "abc€", 10)
                print(f"ok: AltGr+5 in {name!r}")
            except AssertionError:
                running.check(False, f"AltGr+5 in {name!r} left {running.text_of(box)!r}")
            running.prepare(box, "abc")
            keyboard.press("Alt", "5")
            running.nothing_typed(box, "abc", f"altgr-intl: Alt+5 in {name!r}")
    except AssertionError as missed:
        running.check(False, f"altgr-intl: {missed}")
    finally:
        running.stop()
    return running.failures


class Clipboard:
    """An owner of the clipboard or the primary selection that answers one request and ends,
    as `xclip -loops 1` does."""

    def __init__(self, selection, text, workdir):
        path = os.path.join(workdir, "held.txt")
        with open(path, "w", encoding="utf-8") as held:
            held.write(text)
        self.process = subprocess.Popen(
            ["xclip", "-loops", "1", "-verbose", "-selection", selection, path],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # It says so once it holds the selection.
        for line in self.process.stdout:
            if line.startswith("Waiting for"):
                break

    def served(self):
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return False
        return True


def pastes(pyatspi, keyboard, program, workdir):
    subprocess.run(["setxkbmap", "-layout", "ru,us"], check=True)
    running = Session(pyatspi, keyboard, program, workdir)
    pasted = "paste@example.org"
    ways = [("Ctrl+V", "clipboard", ("Control", "V")),
            ("Shift+Insert", "clipboard", ("Shift", "Insert")),
            ("the middle button", "primary", None)]
    try:
        running.greeted()
        for name in BOXES:
            box = running.box(name)
            for way, selection, keys in ways:
                row = f"{way} into {name!r}"
                running.prepare(box, "abc")
                owner = Clipboard(selection, pasted, workdir)
                if keys:
                    keyboard.press(*keys)
                else:
                    # Past the end of the text, where the caret already is, and clear of
                    # a list's scroll bar.
                    x, y, _, height = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    subprocess.run(["xdotool", "mousemove", str(x + 60),
                                    str(y + min(height // 2, 10)), "click", "2"], check=True)
                try:
                    wait_for(row, lambda: running.text_of(box) == "abc" + pasted, 10)
                    print(f"ok: {row}")
                except AssertionError:
                    running.check(False, f"{row}: the box holds {running.text_of(box)!r}")
                running.check(owner.served(), f"{row}: the owner was asked more than once")

        # Over the capacity of a one-line box: refused whole, with the failure report.
        for name in ("От", "Тема"):
            row = f"Ctrl+V of {CAPACITY + 1} characters into {name!r}"
            box = running.box(name)
            running.prepare(box, "abc")
            owner = Clipboard("clipboard", "x" * (CAPACITY + 1), workdir)
            keyboard.press("Control", "V")
            try:
                report = wait_for("the failure report", lambda: running.window("Oxa Brevolta"),
                                  20)
                label = pyatspi.findDescendant(report, lambda n: n.getRoleName() == "label")
                running.check(label is not None and label.name == "Text exceeds edit capacity.",
                              f"{row}: the report says {label.name if label else None!r}")
                keyboard.press("Return")
                wait_for("the report to close", lambda: not running.window("Oxa Brevolta"))
                if running.check(running.text_of(box) == "abc",
                                 f"{row}: the box holds {len(running.text_of(box))} characters"):
                    print(f"ok: {row}")
            except AssertionError as missed:
                running.check(False, f"{row}: {missed}")
            owner.served()
    except AssertionError as missed:
        running.check(False, f"pastes: {missed}")
    finally:
        running.stop()
    return running.failures


def inside_session(program):
    with display_and_bus("brevolta-boxes-") as (display, workdir):
        manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            keyboard = Keyboard(display)
            import pyatspi
            failures = []
            for layouts in ("ru,us", "us,ru"):
                failures += alt_keys(pyatspi, keyboard, program, workdir, layouts)
            failures += altgr(pyatspi, keyboard, program, workdir)
            failures += pastes(pyatspi, keyboard, program, workdir)
            pump_events()
        finally:
            manager.terminate()
    return verdict(failures, "every box takes what it should")


if __name__ == "__main__":
    sys.exit(run_on_bus(__file__, __doc__, INSIDE, inside_session,
                        ("setxkbmap", "xclip", "xdotool", "openbox")))
