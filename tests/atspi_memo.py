#!/usr/bin/python3
"""What a screen reader hears of an edit at the end of a million lines: runs the program on an
X server of its own with the desktop's accessibility bus, puts a list of a million lines (its
first one Cyrillic, so characters and bytes differ) into the recipient list over the bus,
types a key and Backspace at its end through the X server, and checks the text events and the
caret offset that a listening client gets and reads.

Usage: atspi_memo.py PROGRAM. Exits 77 (skipped) where atspi_walk.py would, or where xdotool
is missing."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from atspi_bus import Walk, display_and_bus, launch, program_on_bus, stop, run_on_bus, verdict, wait_for  # noqa: E402

INSIDE = "BREVOLTA_ATSPI_MEMO_SESSION"
LINES = 1000000


def listen(program, workdir):
    home = os.path.join(workdir, "home")
    os.makedirs(home)
    running = launch(program, home, workdir)
    try:
        import pyatspi
        w = Walk(pyatspi)
        heard = []

        def record(event):
            try:
                if event.source.name == "Кому":
                    heard.append((event.type, event.detail1, event.detail2, event.any_data))
            except Exception:  # the source may be gone already
                pass
        pyatspi.Registry.registerEventListener(
            record, "object:text-changed:insert", "object:text-changed:delete",
            "object:text-caret-moved")

        desktop = pyatspi.Registry.getDesktop(0)

        app = wait_for("the program on the bus", lambda: program_on_bus(desktop), 30)
        w.close_alert(app, w.window(app, "alert", "Вас приветствует Oxa Brevolta!"))
        frame = w.window(app, "frame", "Oxa Brevolta v1.0")
        mails = w.find(frame, "text", "Кому")
        text = mails.queryText()
        mails.queryEditableText().setTextContents("Жив\n" + "a\n" * LINES)
        count = 5 + 3 * LINES
        wait_for("the list", lambda: text.characterCount == count, 60)
        w.check(text.getText(0, 3) == "Жив", f"the list starts {text.getText(0, 3)!r}")

        # A person's key at the end, through the X server to the focused box.
        text.setCaretOffset(count)
        mails.queryComponent().grabFocus()
        window = subprocess.run(["xdotool", "search", "--name", "^Oxa Brevolta v1\\.0$"],
                                capture_output=True, text=True).stdout.split()
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]])
        wait_for("the focus", lambda: "focused" in w.states(mails))
        def press(key, change):
            """The events of `change` that a key told, once it has moved the caret."""
            heard.clear()
            subprocess.run(["xdotool", "key", key])
            wait_for(f"{key}'s events", lambda: any(e[0] == "object:text-caret-moved"
                                                    for e in heard))
            return [e for e in heard if e[0] == change]

        insert = press("x", "object:text-changed:insert")
        w.check(insert == [("object:text-changed:insert", count, 1, "x")],
                f"the key was told as {insert}")
        w.check(text.caretOffset == count + 1, f"the caret reads {text.caretOffset}")
        w.check(text.getText(count, -1) == "x", f"the end reads {text.getText(count, -1)!r}")
        moved = [e[1] for e in heard if e[0] == "object:text-caret-moved"]
        w.check(moved[-1:] == [count + 1], f"the caret was told at {moved}")

        delete = press("BackSpace", "object:text-changed:delete")
        w.check(delete == [("object:text-changed:delete", count, 1, "x")],
                f"Backspace was told as {delete}")
        w.check(text.caretOffset == count, f"the caret reads {text.caretOffset}")
        return w.failures
    finally:
        stop(running)


def inside_session(program):
    with display_and_bus("brevolta-atspi-memo-") as (_, workdir):
        started = time.monotonic()
        failures = listen(program, workdir)
        print(f"listened in {time.monotonic() - started:.1f} s")
    return verdict(failures, "the edits were heard as they were made")


if __name__ == "__main__":
    sys.exit(run_on_bus(__file__, __doc__, INSIDE, inside_session, ("xdotool",)))
