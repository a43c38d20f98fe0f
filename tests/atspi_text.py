#!/usr/bin/python3
"""What a screen reader reads of every text box: runs the program on an X server of its own with
the desktop's accessibility bus and asks each box, as a screen reader does, for the text at,
before and after every offset from -1 to past the end, by character, word, sentence and line:
the four boxes of the main window, the name box of the open dialog, and the location box of
the folder picker and the name box of its new-folder box. Each box gets a table of texts (empty,
one word, Russian words, an address, a path, trailing blanks, punctuation alone); a watchdog
fails the run where a box does not answer, as Qt's own line edit never did for some of them.

Usage: atspi_text.py PROGRAM. Exits 77 (skipped) where atspi_walk.py would. With
BREVOLTA_ATSPI_VERBOSE=1 it prints the slowest answer of each box."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from atspi_bus import VERBOSE, Walk, display_and_bus, launch, program_on_bus, stop, run_on_bus, verdict, wait_for  # noqa: E402

INSIDE = "BREVOLTA_ATSPI_TEXT_SESSION"
TEXTS = ["", "word", "Привет, мир", "ivanov@firma.ru", "/home/", "ab  ", "!?."]
# A box that has not answered the whole table by then never will.
WATCHDOG = 120


class NoAnswer(Exception):
    pass


def on_watchdog(signum, frame):
    raise NoAnswer()


def ask_table(w, box, where):
    """Asks `box` the whole table; the slowest answer in seconds."""
    import pyatspi
    boundaries = {"char": pyatspi.TEXT_BOUNDARY_CHAR,
                  "word start": pyatspi.TEXT_BOUNDARY_WORD_START,
                  "word end": pyatspi.TEXT_BOUNDARY_WORD_END,
                  "sentence start": pyatspi.TEXT_BOUNDARY_SENTENCE_START,
                  "sentence end": pyatspi.TEXT_BOUNDARY_SENTENCE_END,
                  "line start": pyatspi.TEXT_BOUNDARY_LINE_START,
                  "line end": pyatspi.TEXT_BOUNDARY_LINE_END}
    from gi.repository import GLib
    text = box.queryText()
    slowest = 0.0
    signal.alarm(WATCHDOG)
    try:
        for content in TEXTS:
            box.queryEditableText().setTextContents(content)
            wait_for(f"{content!r} in {where}", lambda: text.getText(0, -1) == content, 10)
            length = len(content)
            for name, boundary in boundaries.items():
                for offset in range(-1, length + 2):
                    for ask in (text.getTextAtOffset, text.getTextBeforeOffset,
                                text.getTextAfterOffset):
                        started = time.monotonic()
                        piece, start, end = ask(offset, boundary)
                        slowest = max(slowest, time.monotonic() - started)
                        shown = content[start:end] if start >= 0 else ""
                        w.check(piece == shown, f"{where} {content!r} {ask.__name__}({offset}, "
                                f"{name}) gave {piece!r} at {start}..{end}")
                        if ask == text.getTextAtOffset and 0 <= offset < length:
                            w.check(start <= offset < end,
                                    f"{where} {content!r} {name} at {offset}: {start}..{end}")
            if content:
                line = text.getTextAtOffset(0, boundaries["line start"])[0]
                w.check(line == content, f"{where}: the line of {content!r} is {line!r}")
        word = (box.queryEditableText().setTextContents("ivanov@firma.ru"),
                wait_for("the address", lambda: text.characterCount == 15, 10),
                text.getTextAtOffset(15, boundaries["word start"]))[2]
        w.check(word[0] == "ru", f"{where}: the word at the end of an address is {word}")
    except (NoAnswer, GLib.GError) as error:
        w.check(False, f"{where} did not answer: {str(error) or f'nothing within {WATCHDOG} s'}")
        raise NoAnswer()
    finally:
        signal.alarm(0)
    if VERBOSE:
        print(f"{where}: slowest answer {slowest * 1000:.1f} ms")
    return slowest


def editable_boxes(w, window):
    return [node for node in w.descendants(window)
            if w.role(node) == "text" and "editable" in w.states(node)]


def ask_all(program, workdir):
    home = os.path.join(workdir, "home")
    os.makedirs(home)
    running = launch(program, home, workdir)
    signal.signal(signal.SIGALRM, on_watchdog)
    try:
        import pyatspi
        w = Walk(pyatspi)
        desktop = pyatspi.Registry.getDesktop(0)
        app = wait_for("the program on the bus", lambda: program_on_bus(desktop), 30)
        w.close_alert(app, w.window(app, "alert", "Вас приветствует Oxa Brevolta!"))
        frame = w.window(app, "frame", "Oxa Brevolta v1.0")
        for name in ("От", "Тема", "Кому", "Текст сообщения"):
            ask_table(w, w.find(frame, "text", name), name)

        # The open dialog: every box of Qt's own in it.
        w.act(w.find(frame, "push button", "Загрузить адреса из файла"), "Press")
        opened = w.window(app, "dialog", "Укажите файл со списком e-mail адресов.")
        boxes = editable_boxes(w, opened)
        w.check(boxes, "the open dialog has no box to type in")
        for box in boxes:
            ask_table(w, box, f"open dialog {box.name!r}")
        w.act(w.find(opened, "push button", "Отмена"), "Press")
        w.gone(app, opened.name)

        # The folder picker's location box and the new-folder box's name box.
        w.find(frame, "text", "Кому").queryEditableText().setTextContents("a@example.org")
        w.act(w.find(frame, "push button", "Создать письма"), "Press")
        picker = w.window(app, "dialog", "Обзор папок")
        for box in editable_boxes(w, picker):
            ask_table(w, box, f"picker {box.name!r}")
        w.find(picker, "text").queryEditableText().setTextContents(home)
        w.act(w.find(picker, "push button", "Новая папка"), "Press")
        named = w.window(app, "dialog", "Новая папка")
        for box in editable_boxes(w, named):
            ask_table(w, box, f"new folder {box.name!r}")
        w.act(w.find(named, "push button", "Отмена"), "Press")
        w.gone(app, "Новая папка")
        w.act(w.find(picker, "push button", "Отмена"), "Press")
        w.close_alert(app, w.window(app, "alert", "Процесс прерван!"))
        # Still answering after it all.
        w.check(frame.name == "Oxa Brevolta v1.0", "the window no longer answers")
        return w.failures
    except NoAnswer:
        return w.failures
    finally:
        stop(running)


def inside_session(program):
    with display_and_bus("brevolta-atspi-text-") as (_, workdir):
        failures = ask_all(program, workdir)
    return verdict(failures, "every box answered at every offset")


if __name__ == "__main__":
    sys.exit(run_on_bus(__file__, __doc__, INSIDE, inside_session))
