#!/usr/bin/python3
"""What a screen reader hears: runs the program on an X server of its own with the desktop's
accessibility bus, and walks it over AT-SPI as a screen reader does, driving it through the
actions the bus offers: the welcome alert, the main window, the help action of the logo, the
folder picker with a refusal, a letter batch of a thousand with its report and the moves its bar
tells, and the locked window after it.

Usage: atspi_walk.py PROGRAM. Exits 77 (skipped) only where the bus cannot be had: no
dbus-run-session, no at-spi-bus-launcher, no Xvfb, no pyatspi, or a bus that does not start.
With BREVOLTA_ATSPI_VERBOSE=1 it prints each window as it is heard."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from atspi_bus import Walk, display_and_bus, folders, launch, program_on_bus, pump_events, run_on_bus, stop, verdict, wait_for  # noqa: E402

INSIDE = "BREVOLTA_ATSPI_SESSION"


def walk(program, workdir):
    home, letters = folders(workdir, "home", "letters")
    running = launch(program, home, workdir)
    try:
        import pyatspi
        w = Walk(pyatspi)
        desktop = pyatspi.Registry.getDesktop(0)

        app = wait_for("the program on the bus", lambda: program_on_bus(desktop), 30)

        # The first launch greets: an alert named by its caption, its text as description.
        welcome = w.alert(app, "Вас приветствует Oxa Brevolta!", "Добро пожаловать",
                          "Информация")
        w.close_alert(app, welcome)

        frame = w.window(app, "frame", "Oxa Brevolta v1.0")
        w.heard(frame)
        order = [(w.role(c), c.name) for c in w.children(frame)]
        expected = [("text", "От"), ("text", "Тема"), ("text", "Кому"),
                    ("text", "Текст сообщения"), ("push button", "Создать письма"),
                    ("push button", "Закрыть программу"), ("progress bar", "Создание писем")]
        w.check(order[:len(expected)] == expected, f"reading order {order}")
        fields = {name: w.find(frame, "text", name) for name in ("От", "Тема", "Кому",
                                                                 "Текст сообщения")}
        for name, field in fields.items():
            states = w.states(field)
            w.check("editable" in states and "read only" not in states,
                    f"open box {name} is {sorted(states)}")
        keys = {"Загрузить текст из файла": "Ctrl+L", "Сохранить текст в файл": "Ctrl+S",
                "Загрузить адреса из файла": "Alt+L", "Сохранить адреса в файл": "Alt+S"}
        for name, key in keys.items():
            button = w.find(frame, "push button", name)
            w.check(button is not None and w.actions(button).get("Press") == key,
                    f"{name} offers {w.actions(button) if button else None}")
        for logo in ("Oxa", " BREV", "OLTA"):
            label = w.find(frame, "label", logo)
            w.check(label is not None and w.actions(label) == {"Помощь": "F1"},
                    f"logo {logo!r} offers {w.actions(label) if label else None}")

        # The logo's action shows the help box, as a click does, and the alert is announced
        # as it appears.
        w.events.clear()
        w.act(w.find(frame, "label", "Oxa"), "Помощь")
        w.close_alert(app, w.alert(app, "Вас приветствует Oxa Brevolta!", "Добро пожаловать",
                                   "Информация"))
        w.check(w.heard_event("object:state-changed:showing", "alert",
                              "Вас приветствует Oxa Brevolta!"), "the alert came unannounced")

        # A list of a thousand: the bar tells a listener of its moves only as its percent
        # changes (and a few times a second at most), or a screen reader would work through a
        # thousand of them after the batch. Its end is told.
        recipients = 1000
        fields["Кому"].queryEditableText().setTextContents(
            "".join(f"r{i}@example.org\n" for i in range(recipients)))
        bar_moves = []

        def bar_moved(event):
            try:
                if event.source.getRoleName() == "progress bar":
                    bar_moves.append(event.source.queryValue().currentValue)
            except Exception:  # the source may be gone already
                pass
        pyatspi.Registry.registerEventListener(bar_moved, "object:property-change:accessible-value")

        # Create asks for a folder; a missing one is refused: the refusal shows as a
        # notification, which a screen reader announces, and describes the location box.
        w.act(w.find(frame, "push button", "Создать письма"), "Press")
        picker = w.window(app, "dialog", "Обзор папок")
        w.check(picker.description == "Укажите каталог для создания набора писем...",
                f"picker describes itself as {picker.description!r}")
        w.heard(picker)
        tree = w.find(picker, "tree")
        w.check(tree is not None and tree.name == "Папки",
                f"folder tree is named {tree.name if tree else None!r}")
        location = w.find(picker, "text")
        missing = os.path.join(workdir, "missing")
        location.queryEditableText().setTextContents(missing)
        w.events.clear()
        w.act(w.find(picker, "push button", "OK"), "Press")
        wait_for("the refusal", lambda: location.description)
        wait_for("the refusal's announcement", lambda: w.heard_event(
            "object:property-change:accessible-description", "text") and w.heard_event(
            "object:state-changed:showing", "notification", location.description), 10)
        w.heard(picker)
        w.check(location.description == "Папки «" + missing + "» нет.",
                f"location box is described as {location.description!r}")
        refusal = w.find(picker, "notification", location.description)
        w.check(refusal is not None and "showing" in w.states(refusal),
                "the refusal line does not show")

        # A folder it can write into: the batch runs and reports, with the warning icon.
        location.queryEditableText().setTextContents(letters)
        w.act(w.find(picker, "push button", "OK"), "Press")
        w.close_alert(app, w.alert(app, "Готово!", "Файлы успешно созданы!", "Предупреждение"))
        w.check(len(os.listdir(letters)) == recipients, f"{len(os.listdir(letters))} letters")
        pump_events()
        w.check(1 <= len(bar_moves) <= 101 and bar_moves[-1] == recipients,
                f"the bar told {len(bar_moves)} moves, the last to {bar_moves[-1:]}")
        bar = w.find(frame, "progress bar")
        value = bar.queryValue()
        w.check(value.currentValue == value.maximumValue == recipients,
                f"the bar ends at {value.currentValue} of {value.maximumValue}")

        # The batch locked the boxes: read-only, and no longer editable.
        for name, field in fields.items():
            states = w.states(field)
            w.check("read only" in states and "editable" not in states,
                    f"locked box {name} is {sorted(states)}")
        w.heard(frame)
        return w.failures
    finally:
        stop(running)


def inside_session(program):
    with display_and_bus("brevolta-atspi-") as (_, workdir):
        failures = walk(program, workdir)
    return verdict(failures, "the walk heard what it should")


if __name__ == "__main__":
    sys.exit(run_on_bus(__file__, __doc__, INSIDE, inside_session))
