#!/usr/bin/python3
"""Keys in every layout: runs the program on an X server of its own under each keyboard
layout a Russian user has (setxkbmap us,ru and ru,us, the first one active), presses keys by
their keycodes through XTest as the keyboard does, and checks over the accessibility bus that
each shortcut the menus show, and Shift+F10 and the Menu key, do what they do in the Latin
layout, with the focus in each box they belong to.

Usage: layout_keys.py PROGRAM. Exits 77 (skipped) only where the X server, setxkbmap, XTest or
the accessibility bus cannot be had."""

import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_walk import display_and_bus, launch, program_on_bus, stop, pump_events, run_on_bus, skip, verdict, wait_for  # noqa: E402

INSIDE = "BREVOLTA_LAYOUT_SESSION"

# X keycodes of the evdev keyboard, the same in every layout.
KEYCODES = {"Escape": 9, "Return": 36, "Control": 37, "A": 38, "S": 39, "L": 46, "Shift": 50,
            "Alt": 64, "F1": 67, "F10": 76, "Menu": 135}

WELCOME = "Вас приветствует Oxa Brevolta!"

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


class Keyboard:
    """Presses keys by keycode through XTest."""

    def __init__(self, display):
        x11 = ctypes.util.find_library("X11")
        xtst = ctypes.util.find_library("Xtst")
        if not x11 or not xtst:
            skip("libX11 or libXtst is missing")
        self.x = ctypes.cdll.LoadLibrary(x11)
        self.xtst = ctypes.cdll.LoadLibrary(xtst)
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        # This connection also keeps the server from resetting the layout when another
        # client leaves.
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            skip("the X server refuses a connection")

    def press(self, *names):
        for name in names:
            self.xtst.XTestFakeKeyEvent(self.display, KEYCODES[name], 1, 0)
            self.x.XSync(self.display, 0)
            time.sleep(0.03)
        for name in reversed(names):
            self.xtst.XTestFakeKeyEvent(self.display, KEYCODES[name], 0, 0)
            self.x.XSync(self.display, 0)
            time.sleep(0.03)


class Program:
    def __init__(self, pyatspi, keyboard, program, workdir):
        self.pyatspi = pyatspi
        self.keys = keyboard
        self.desktop = pyatspi.Registry.getDesktop(0)
        home = tempfile.mkdtemp(dir=workdir)
        # A pop-up menu is no window of the application on the bus: it is seen as it shows.
        self.menus = []
        pyatspi.Registry.registerEventListener(self.record_menu, "object:state-changed:showing")
        self.process = launch(program, home, workdir)

    def record_menu(self, event):
        try:
            if event.detail1 and event.source.getRoleName() in ("menu", "popup menu"):
                menu = event.source
                self.menus.append([menu.getChildAtIndex(i).name for i in range(menu.childCount)])
        except Exception:  # the menu may be gone already
            pass

    def stop(self):
        self.pyatspi.Registry.deregisterEventListener(self.record_menu,
                                                      "object:state-changed:showing")
        stop(self.process)

    def app(self):
        return program_on_bus(self.desktop)

    def showing(self, node):
        return node.getState().contains(self.pyatspi.STATE_SHOWING)

    def window(self, name):
        """The showing window of the program named `name`, if any."""
        app = self.app()
        for i in range(app.childCount if app else 0):
            window = app.getChildAtIndex(i)
            if window is not None and window.name == name and self.showing(window):
                return window
        return None

    def focused(self, node):
        return node.getState().contains(self.pyatspi.STATE_FOCUSED)

    def box(self, name):
        frame = wait_for("the main window", lambda: self.window("Oxa Brevolta v1.0"), 30)
        return self.pyatspi.findDescendant(frame, lambda n: n.name == name and
                                           n.getRoleName() == "text")

    def menu_item(self, caption):
        """Whether a menu with an item of that caption has shown since the last look."""
        pump_events()
        shown = any(caption in items for items in self.menus)
        self.menus.clear()
        return shown

    def whole_selected(self, box):
        text = box.queryText()
        if text.getNSelections() != 1:
            return False
        start, end = text.getSelection(0)
        return start == 0 and end == text.characterCount > 0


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
