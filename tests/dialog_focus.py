#!/usr/bin/python3
"""The keyboard after a dialog: runs the program on an X server of its own, under a window
manager (openbox) and on a bare server, opens each modal dialog of the program from the
keyboard as a person does (the open and save dialogs from both lists, the folder picker and
its new-folder box), answers it with Enter or Escape, and checks that the focus is back in the
control that opened it and that the next key reaches it, round after round, so that a race
lost now and then is caught.

Usage: dialog_focus.py PROGRAM. Exits 77 (skipped) where atspi_walk.py would, or where xdotool
is missing; without openbox it runs on the bare server alone. BREVOLTA_FOCUS_ROUNDS sets the
rounds (8 unless given); BREVOLTA_FOCUS_WM=openbox or BREVOLTA_FOCUS_WM= runs one of the two."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from atspi_bus import display_and_bus, launch, program_on_bus, stop, pump_events, run_on_bus, verdict, wait_for  # noqa: E402

INSIDE = "BREVOLTA_DIALOG_FOCUS_SESSION"
ROUNDS = int(os.environ.get("BREVOLTA_FOCUS_ROUNDS", "8"))
WELCOME = "Вас приветствует Oxa Brevolta!"
FRAME = "Oxa Brevolta v1.0"


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "60", *names], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "10", text], check=True)


class Program:
    def __init__(self, pyatspi, program, home, workdir):
        self.pyatspi = pyatspi
        self.desktop = pyatspi.Registry.getDesktop(0)
        self.process = launch(program, home, workdir)

    def app(self):
        return program_on_bus(self.desktop)

    def window(self, name):
        app = self.app()
        for i in range(app.childCount if app else 0):
            window = app.getChildAtIndex(i)
            if window is not None and window.name == name and \
                    window.getState().contains(self.pyatspi.STATE_SHOWING):
                return window
        return None

    def find(self, window, role, name):
        shown = wait_for(repr(window), lambda: self.window(window), 30)
        return self.pyatspi.findDescendant(
            shown, lambda n: n.getRoleName() == role and n.name == name)

    def focused(self, node):
        return node.getState().contains(self.pyatspi.STATE_FOCUSED)

    def opens(self, name, answer):
        """Waits for the window `name`, answers it with the keys `answer`, and waits until it
        has gone."""
        wait_for(repr(name), lambda: self.window(name), 30)
        # A person answers once the dialog has the keyboard.
        time.sleep(0.3)
        answer()
        wait_for(f"{name!r} to close", lambda: not self.window(name), 30)


def round_trip(program, what, opener, keys, name, answer, check_alive):
    """Opens the dialog `name` with `keys` in `opener`, answers it, and checks the focus is
    back in `opener` and alive. The failure, or None."""
    try:
        opener_node = opener()
        opener_node.queryComponent().grabFocus()
        wait_for(f"the focus in {what}", lambda: program.focused(opener()), 20)
        key(*keys)
        program.opens(name, answer)
        wait_for(f"the focus back in {what}", lambda: program.focused(opener()), 10)
        check_alive()
        return None
    except AssertionError as missed:
        # Leave no window open for the next round.
        key("Escape")
        time.sleep(1)
        pump_events()
        return f"{what} via {'+'.join(keys)}: {missed}"


def rounds(pyatspi, program_path, workdir, manager):
    home = tempfile.mkdtemp(dir=workdir)
    lists = tempfile.mkdtemp(dir=workdir)
    source = os.path.join(lists, "list.txt")
    with open(source, "w", encoding="utf-8") as text:
        text.write("a@example.org\nb@example.org\n")
    program = Program(pyatspi, program_path, home, workdir)
    failures = []
    try:
        program.opens(WELCOME, lambda: key("Return"))

        def box(name):
            return lambda: program.find(FRAME, "text", name)

        def typed_into(name):
            """The next key reaches the box: a letter typed shows in its text."""
            def check():
                text = box(name)().queryText()
                before = text.characterCount
                key("z")
                wait_for(f"the key in {name!r}", lambda: text.characterCount == before + 1, 10)
                key("BackSpace")
                wait_for(f"the key in {name!r}", lambda: text.characterCount == before, 10)
            return check

        def button(window, name):
            return lambda: program.find(window, "push button", name)

        def tab_moves_from(window, name):
            """Tab moves the focus on from the button, and Shift+Tab back to it."""
            def check():
                key("Tab")
                wait_for(f"Tab from {name!r}", lambda: not program.focused(button(window, name)()), 10)
                key("shift+Tab")
                wait_for(f"Shift+Tab to {name!r}", lambda: program.focused(button(window, name)()), 10)
            return check

        def file_answer(path):
            def answer():
                key("ctrl+a")
                type_text(path)
                key("Return")
            return answer

        for turn in range(ROUNDS):
            saved = os.path.join(lists, f"saved{turn}.txt")
            trips = [
                ("Кому", box("Кому"), ("alt+l",), "Укажите файл со списком e-mail адресов.",
                 file_answer(source), typed_into("Кому")),
                ("Кому", box("Кому"), ("alt+s",), "Укажите файл, куда сохранить список e-mail`ов.",
                 file_answer(saved), typed_into("Кому")),
                ("Текст сообщения", box("Текст сообщения"), ("ctrl+l",),
                 "Укажите файл *.txt с текстом сообщения.", lambda: key("Escape"),
                 typed_into("Текст сообщения")),
                ("Текст сообщения", box("Текст сообщения"), ("ctrl+s",),
                 "Укажите файл, куда сохранить текст сообщения.", file_answer(saved + ".msg"),
                 typed_into("Текст сообщения")),
            ]
            for what, opener, keys, name, answer, alive in trips:
                failure = round_trip(program, what, opener, keys, name, answer, alive)
                if failure:
                    failures.append(f"{manager or 'no WM'}, round {turn}: {failure}")
                    print("FAIL:", failures[-1])

            # The folder picker from Create, its new-folder box from its button, and the
            # cancel report after it.
            def picker_answer():
                failure = round_trip(program, "Новая папка", button("Обзор папок", "Новая папка"),
                                     ("space",), "Новая папка", lambda: key("Escape"),
                                     tab_moves_from("Обзор папок", "Новая папка"))
                if failure:
                    failures.append(f"{manager or 'no WM'}, round {turn}: {failure}")
                    print("FAIL:", failures[-1])
                key("Escape")
                program.opens("Процесс прерван!", lambda: key("Return"))
            failure = round_trip(program, "Создать письма", button(FRAME, "Создать письма"),
                                 ("space",), "Обзор папок", picker_answer,
                                 tab_moves_from(FRAME, "Создать письма"))
            if failure:
                failures.append(f"{manager or 'no WM'}, round {turn}: {failure}")
                print("FAIL:", failures[-1])
    finally:
        stop(program.process)
    return failures


def inside_session(program):
    with display_and_bus("brevolta-dialog-focus-") as (_, workdir):
        import pyatspi
        failures = []
        managers = ["openbox", None] if shutil.which("openbox") else [None]
        if "BREVOLTA_FOCUS_WM" in os.environ:
            managers = [os.environ["BREVOLTA_FOCUS_WM"] or None]
        for manager in managers:
            running = None
            if manager:
                running = subprocess.Popen([manager, "--sm-disable"], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                time.sleep(1)
            try:
                started = time.monotonic()
                failures += rounds(pyatspi, program, workdir, manager)
                print(f"{manager or 'no WM'}: {ROUNDS} rounds in {time.monotonic() - started:.0f} s")
            finally:
                if running:
                    running.terminate()
                    running.wait()
    return verdict(failures, "the focus came back after every dialog")


if __name__ == "__main__":
    sys.exit(run_on_bus(__file__, __doc__, INSIDE, inside_session, ("xdotool",)))
