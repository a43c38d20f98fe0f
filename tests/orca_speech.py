#!/usr/bin/python3
"""What the screen reader says: runs Orca with a debug log (typed keys not echoed) and the
program on an X server of its own with the desktop's accessibility bus, walks the program as a
person at the keyboard does, and checks the speech in Orca's log: the welcome box, a refusal in
the folder picker and one in its new-folder box, the final box and a failure box, each spoken
once; a focused one-line box read once and whole; Ctrl+Left in an address spoken word by word
while the program stays responsive; a list's menu opened by Shift+F10 heard with its first
item and that item's shortcut; and the final box of a batch of a thousand letters heard soon
after the last letter (it prints the delay, and the batch's time with Orca and without). With
BREVOLTA_ORCA_WM=openbox it runs a window manager on the display too.

Usage: orca_speech.py PROGRAM. Exits 77 (skipped) only where Orca cannot start: no Orca, no
dbus-run-session, no at-spi-bus-launcher, no Xvfb, no xdotool, no pyatspi, or an Orca or a bus
that does not come up. With BREVOLTA_ORCA_LOG=FILE it keeps Orca's log there; with
BREVOLTA_ORCA_VERBOSE=1 it prints what Orca said."""

import datetime
import json
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from atspi_bus import Walk, display_and_bus, folders, launch, program_on_bus, stop, pump_events, run_on_bus, skip, verdict, wait_for  # noqa: E402

INSIDE = "BREVOLTA_ORCA_SESSION"
VERBOSE = os.environ.get("BREVOLTA_ORCA_VERBOSE") == "1"
WM = os.environ.get("BREVOLTA_ORCA_WM")

WELCOME = "Вас приветствует Oxa Brevolta!"
DONE = "Готово!"
DONE_TEXT = "Файлы успешно созданы!"
MENU_ITEM = "Выделить всё"
SAMPLE_FROM = "Mail@Example.com"
# What Orca says first as the sender box takes the focus.
FROM_BOX = "От text."
ADDRESS = "ivanov@firma.ru"
# The batch a person hears the end of.
RECIPIENTS = 1000
# The final box is heard within this of the last letter, or the person has moved on: 37 s
# when the bar told every letter, 5 s when it told a hundred moves at once, 0.4 s when it
# tells a few; the delay itself is printed.
HEARD_WITHIN = 4.0
# An entry of the log starts with its time; an utterance may run over several lines.
ENTRY = re.compile(r"^\d\d:\d\d:\d\d\.\d+ - ", re.M)
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'\s*(\{'[^\n]*\})?\s*$", re.S)


def spoken(log):
    """Every utterance in Orca's log, in order."""
    try:
        with open(log, encoding="utf-8", errors="replace") as text:
            entries = ENTRY.split(text.read())
    except FileNotFoundError:
        return []
    return [m.group(1).strip() for m in map(SPOKEN.match, entries) if m]


def spoken_at(log, text):
    """The time of day at which Orca first said `text`, or None."""
    try:
        with open(log, encoding="utf-8", errors="replace") as read:
            whole = read.read()
    except FileNotFoundError:
        return None
    for stamp, entry in zip(ENTRY.findall(whole), ENTRY.split(whole)[1:]):
        match = SPOKEN.match(entry)
        if match and text in match.group(1):
            return datetime.datetime.strptime(stamp[:-3], "%H:%M:%S.%f").time()
    return None


def seconds_between(earlier, later):
    """Seconds from the time of day `earlier` to `later`, both today's."""
    day = datetime.date.today()
    return (datetime.datetime.combine(day, later) -
            datetime.datetime.combine(day, earlier)).total_seconds()


def batch_span(folder):
    """The times of the first and the last letter of a batch in `folder`."""
    times = [os.stat(os.path.join(folder, name)).st_mtime for name in os.listdir(folder)]
    return min(times), max(times)


def list_of(count):
    return "".join(f"r{i}@example.org\n" for i in range(count))


def characters_of(text):
    """The characters a list box holds for `text`: its lines end in CR LF."""
    return len(text) + text.count("\n")


def write_prefs(folder):
    """Orca's settings for the run: typed keys are not echoed, so the log holds what the
    program makes Orca say."""
    quiet = {"enableKeyEcho": False, "enableEchoByCharacter": False,
             "enableEchoByWord": False, "enableEchoBySentence": False,
             "enableTutorialMessages": False, "enableMnemonicSpeaking": False,
             # Orca ends itself when a step of its start takes longer than this: a loaded
             # machine needs more than its 10 seconds.
             "timeoutTime": 120,
             # No speech server: the log holds every utterance all the same, and no voice
             # of another session's is borrowed.
             "speechServerFactory": "", "speechFactoryModules": []}
    prefs = {"general": dict(quiet, startingProfile=["Default", "default"]),
             "profiles": {"default": dict(quiet, profile=["Default", "default"])},
             "pronunciations": {}, "keybindings": {}}
    os.makedirs(folder)
    with open(os.path.join(folder, "user-settings.conf"), "w", encoding="utf-8") as conf:
        json.dump(prefs, conf)


class Person:
    """Presses keys by keycode through XTest, as the keyboard does."""

    def key(self, *names):
        subprocess.run(["xdotool", "key", "--delay", "80", *names], check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)


class Session:
    def __init__(self, program, workdir, log):
        import pyatspi
        self.pyatspi = pyatspi
        self.program = program
        self.workdir = workdir
        self.log = log
        self.person = Person()
        self.failures = []
        # (title, text) of each box as it showed, and each refusal line.
        self.boxes = []
        self.refusals = []
        # The boxes answered so far, each once its button was heard.
        self.buttons = 0
        # Whether the menu was heard before Escape; the first and the last letter's times of
        # the batch heard.
        self.menu_heard = False
        self.batch = None
        self.quiet = 0.0
        self.desktop = pyatspi.Registry.getDesktop(0)

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAIL:", message)

    def app(self):
        return program_on_bus(self.desktop)

    def window(self, role, name):
        def probe():
            app = self.app()
            if app is None:
                return None
            for i in range(app.childCount):
                window = app.getChildAtIndex(i)
                if window is not None and window.getRoleName() == role and \
                        window.name == name and \
                        window.getState().contains(self.pyatspi.STATE_SHOWING):
                    return window
            return None
        return wait_for(f"a {role} named {name!r}", probe, 30)

    def focused(self, name=None, role=None):
        """Waits until the focused control of the program is the one named `name` (of
        `role`)."""
        def probe():
            app = self.app()
            if app is None:
                return None
            return self.pyatspi.findDescendant(
                app, lambda n: n.getState().contains(self.pyatspi.STATE_FOCUSED) and
                (name is None or n.name == name) and (role is None or n.getRoleName() == role))
        return wait_for(f"the focus on {name or role!r}", probe, 20)

    def hear(self, text, seconds=30, before=0, exact=False):
        """Waits until Orca has said `text` more than `before` times (or the time is up: the
        log is written late, and the check at the end reads all of it); with `exact`, as a
        whole utterance. Whether it was heard."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            pump_events()
            lines = spoken(self.log)
            heard = sum(line == text for line in lines) if exact else count(lines, text)
            if heard > before:
                return True
            time.sleep(0.2)
        return False

    def launch(self, home):
        return launch(self.program, home, self.workdir)

    def fill_and_create(self, recipients=1):
        """Types the four inputs (a list of `recipients` goes in over the bus, as a load would
        put it) and presses Create; the picker opens."""
        self.window("frame", "Oxa Brevolta v1.0")
        self.focused("От")
        self.person.key("ctrl+a")
        self.person.type("me@example.org")
        self.person.key("Tab")
        self.person.type("News")
        self.person.key("Tab")
        self.person.type("you@example.org")
        self.person.key("Tab")
        self.person.type("Hello")
        if recipients > 1:
            mails = self.pyatspi.findDescendant(
                self.window("frame", "Oxa Brevolta v1.0"),
                lambda n: n.getRoleName() == "text" and n.name == "Кому")
            mails.queryEditableText().setTextContents(list_of(recipients))
            wait_for("the list", lambda: mails.queryText().characterCount ==
                     characters_of(list_of(recipients)), 30)
        self.person.key("Tab")
        self.focused("Создать письма")
        self.person.key("Return")
        picker = self.window("dialog", "Обзор папок")
        self.focus_location()
        return picker

    def answer_box(self, title=None):
        """Waits for a box of ours (titled `title`), hears it out to its button and presses
        Enter."""
        box = self.window("alert", title) if title else wait_for("a box", self.any_alert, 30)
        label = self.pyatspi.findDescendant(box, lambda n: n.getRoleName() == "label")
        text = label.name.split("\n")[0]
        self.boxes.append((box.name, text))
        self.hear(text)
        self.hear("OK push button", before=self.buttons)
        self.buttons += 1
        self.person.key("Return")
        self.gone(box.name)

    def any_alert(self):
        app = self.app()
        for i in range(app.childCount if app else 0):
            window = app.getChildAtIndex(i)
            if window is not None and window.getRoleName() == "alert" and \
                    window.getState().contains(self.pyatspi.STATE_SHOWING):
                return window
        return None

    def refused(self, text):
        self.refusals.append(text)
        self.hear(text)

    def focus_location(self):
        picker = self.window("dialog", "Обзор папок")
        location = self.pyatspi.findDescendant(picker, lambda n: n.getRoleName() == "text")
        location.queryComponent().grabFocus()
        self.focused(role="text")

    def press(self, button):
        """Moves the focus to `button` and presses it with Space."""
        app = self.app()
        found = self.pyatspi.findDescendant(
            app, lambda n: n.getRoleName() == "push button" and n.name == button and
            n.getState().contains(self.pyatspi.STATE_SHOWING))
        found.queryComponent().grabFocus()
        self.focused(button)
        self.person.key("space")

    def gone(self, name):
        def probe():
            app = self.app()
            return not any(app.getChildAtIndex(i) is not None and
                           app.getChildAtIndex(i).name == name and
                           app.getChildAtIndex(i).getState().contains(
                               self.pyatspi.STATE_SHOWING) for i in range(app.childCount))
        wait_for(f"{name!r} to close", probe)

    def settle(self, quiet=1.5, seconds=15):
        """Waits until Orca's log has not grown for `quiet` seconds: Orca has dealt with what
        the last keys did, as a person hears it out before pressing Enter."""
        deadline = time.monotonic() + seconds
        size, since = -1, time.monotonic()
        while time.monotonic() < deadline:
            pump_events()
            now = os.path.getsize(self.log) if os.path.exists(self.log) else 0
            if now != size:
                size, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
            time.sleep(0.2)

    def choose(self, folder, quiet=1.5):
        """Types `folder` over the picker's location box and presses Enter once Orca has been
        quiet for `quiet` seconds."""
        self.person.key("ctrl+a")
        self.person.type(folder)
        self.settle(quiet)
        self.person.key("Return")

    def boxes_and_menu(self):
        """The focused sender box read once and whole; Ctrl+Left through an address, each
        word spoken while the program answers; the list's menu opened by Shift+F10 heard with
        its first item before anything else is pressed."""
        self.focused("От")
        self.settle()
        self.person.key("ctrl+a")
        self.person.type(ADDRESS)
        self.person.key("End")
        self.settle()
        # The caret stops before "ru", ".", "firma".
        self.person.key("ctrl+Left")
        self.hear("ru", exact=True)
        self.person.key("ctrl+Left", "ctrl+Left")
        self.hear("firma", exact=True)
        frame = wait_for("the window to answer", lambda: self.window(
            "frame", "Oxa Brevolta v1.0"), 30)
        self.check(frame is not None, "the window stopped answering after Ctrl+Left")

        self.person.key("Tab", "Tab")
        self.focused("Кому")
        self.settle()
        self.person.key("shift+F10")
        self.menu_heard = self.hear(MENU_ITEM)
        self.person.key("Escape")
        self.focused("Кому")
        self.person.key("shift+Tab", "shift+Tab")

    def first_launch(self, home, letters):
        """The welcome box, the focused box, the word keys and the menu, a refusal in the
        picker, a batch of a thousand letters and the final box."""
        running = self.launch(home)
        try:
            self.answer_box(WELCOME)
            self.boxes_and_menu()
            self.fill_and_create(RECIPIENTS)
            missing = os.path.join(self.workdir, "missing")
            self.choose(missing)
            self.refused(f"Папки «{missing}» нет.")

            self.focus_location()
            # Orca has read the typing out before the batch, so that what it says after the
            # last letter is the batch's alone.
            self.choose(letters, quiet=5)
            self.answer_box(DONE)
            self.check(len(os.listdir(letters)) == RECIPIENTS,
                       f"{len(os.listdir(letters))} letters")
            self.batch = batch_span(letters)
        finally:
            stop(running)

    def second_launch(self, home, blocked):
        """A refusal in the new-folder box, and a letter that cannot be written: the failure
        box."""
        running = self.launch(home)
        try:
            self.fill_and_create()
            self.press("Новая папка")
            self.window("dialog", "Новая папка")
            self.focused(role="text")
            # A person types once the box is read out: a refusal made before Orca has
            # read the box would be read with it, as the box's description.
            self.hear("Имя новой папки")
            self.person.key("ctrl+a")
            self.person.type("a/b")
            self.person.key("Return")
            self.refused("В имени папки не может быть знака «/».")
            self.person.key("Escape")
            self.gone("Новая папка")

            self.focus_location()
            self.choose(blocked)
            self.answer_box()
        finally:
            stop(running)

    def alt_l_in_from(self, home):
        """Alt+L in "От" types no letter there and opens nothing: it is the recipient list's
        shortcut, and in a one-line box a system key."""
        running = self.launch(home)
        try:
            self.window("frame", "Oxa Brevolta v1.0")
            box = self.focused("От")
            text = box.queryText()
            before = text.getText(0, text.characterCount)
            self.person.key("alt+l")
            # A plain key after it shows it was handled: End, which types nothing.
            self.person.key("End")
            self.settle()
            text = box.queryText()
            after = text.getText(0, text.characterCount)
            self.check(after == before, f"Alt+L in От: {before!r} became {after!r}")
            app = self.app()
            shown = [app.getChildAtIndex(i).name for i in range(app.childCount)
                     if app.getChildAtIndex(i) is not None and
                     app.getChildAtIndex(i).getState().contains(self.pyatspi.STATE_SHOWING)]
            self.check(shown == ["Oxa Brevolta v1.0"], f"Alt+L in От opened {shown}")
        finally:
            stop(running)


def count(lines, text):
    return sum(line.count(text) for line in lines)


def check_speech(session, lines):
    """What a person heard, utterance by utterance."""
    check = session.check
    check([title for title, _ in session.boxes][:2] == [WELCOME, DONE],
          f"boxes seen: {session.boxes}")
    check(len(session.boxes) == 3 and session.boxes[2][0] == "Ошибка!",
          f"no failure box among {session.boxes}")
    # The focused sender box: read once each time it takes the focus (at each launch, and
    # when a box it opened gives the focus back), right after its name, whole, never cut short.
    readings = [i for i, line in enumerate(lines) if SAMPLE_FROM in line]
    check(len(readings) >= 2,
          f"{SAMPLE_FROM!r} was spoken {len(readings)} times in two launches")
    unfocused = [lines[max(i - 1, 0):i + 1] for i in readings
                 if i == 0 or lines[i - 1] != FROM_BOX]
    check(not unfocused, f"{SAMPLE_FROM!r} was read again without a focus on its box: {unfocused}")
    cut = [line for line in lines if SAMPLE_FROM[:-1] in line.replace(SAMPLE_FROM, "")]
    check(not cut, f"the sender box was read cut short: {cut}")
    # The word keys in an address: each word spoken on its own.
    for word in ("ru", "firma"):
        check(word in lines, f"Ctrl+Left did not speak {word!r}")
    # The menu opened from the keyboard: heard at once, its first item with its shortcut.
    check(session.menu_heard, f"the menu's {MENU_ITEM!r} was not heard before Escape")
    at = next((i for i, line in enumerate(lines) if MENU_ITEM in line), None)
    check(at is not None and "Ctrl+A" in " ".join(lines[at:at + 2]),
          f"{MENU_ITEM!r} was not heard with its shortcut: {lines[at:at + 2] if at else None}")
    # The final box of the thousand letters, soon after the last of them.
    if session.batch:
        said = spoken_at(session.log, DONE_TEXT)
        last = datetime.datetime.fromtimestamp(session.batch[1]).time()
        delay = seconds_between(last, said) if said else None
        heard = session.batch[1] - session.batch[0]
        print(f"batch of {RECIPIENTS}: {session.quiet:.3f} s without Orca, {heard:.3f} s with "
              f"it ({heard / max(session.quiet, 1e-3):.2f}x); the final box spoken "
              f"{delay if delay is None else round(delay, 2)} s after the last letter")
        check(delay is not None and delay <= HEARD_WITHIN,
              f"the final box was spoken {delay} s after the last letter")
    for refusal in session.refusals:
        check(count(lines, refusal) == 1,
              f"{refusal!r} was spoken {count(lines, refusal)} times")
    # Each box is read once: its title, its text, then its button.
    for title, text in session.boxes:
        check(count(lines, text) == 1, f"{text!r} was spoken {count(lines, text)} times")
        at = next((i for i, line in enumerate(lines) if text in line), None)
        if at is None:
            continue
        check(at > 0 and lines[at - 1] == "alert " + title,
              f"{title!r} is not spoken just before its text: {lines[max(0, at - 1):at + 1]}")
        check(at + 1 < len(lines) and lines[at + 1] == "OK push button.",
              f"the button of {title!r} is not spoken after its text: {lines[at:at + 2]}")


def batch_without_orca(program, workdir):
    """The time of the same batch with no screen reader listening: first to last letter."""
    import pyatspi
    home, letters = folders(workdir, "quiet-home", "quiet-letters")
    running = launch(program, home, workdir)
    try:
        w = Walk(pyatspi)
        app = wait_for("the program on the bus",
                       lambda: program_on_bus(pyatspi.Registry.getDesktop(0)), 30)
        w.close_alert(app, w.window(app, "alert", WELCOME))
        frame = w.window(app, "frame", "Oxa Brevolta v1.0")
        mails = w.find(frame, "text", "Кому")
        mails.queryEditableText().setTextContents(list_of(RECIPIENTS))
        wait_for("the list", lambda: mails.queryText().characterCount ==
                 characters_of(list_of(RECIPIENTS)), 30)
        w.act(w.find(frame, "push button", "Создать письма"), "Press")
        picker = w.window(app, "dialog", "Обзор папок")
        w.find(picker, "text").queryEditableText().setTextContents(letters)
        w.act(w.find(picker, "push button", "OK"), "Press")
        w.close_alert(app, w.window(app, "alert", DONE))
        first, last = batch_span(letters)
        return last - first
    finally:
        stop(running)


def inside_session(program):
    with display_and_bus("brevolta-orca-") as (_, workdir):
        return verdict(hear(program, workdir), "Orca said what it should")


def hear(program, workdir):
    # Activation and focus are the window manager's where there is one.
    manager = None
    if WM:
        manager = subprocess.Popen([WM, "--sm-disable"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
    log = os.environ.get("BREVOLTA_ORCA_LOG") or os.path.join(workdir, "orca.log")
    if os.path.exists(log):
        os.remove(log)
    orca = None
    try:
        # Orca starts only where no other Orca of this user runs.
        try:
            wait_for("no other Orca", lambda: subprocess.run(
                ["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                stdout=subprocess.DEVNULL).returncode != 0, 120)
        except AssertionError:
            skip("another Orca of this user is running")
        quiet = batch_without_orca(program, workdir)
        prefs = os.path.join(workdir, "orca")
        write_prefs(prefs)
        orca = subprocess.Popen(["orca", "--debug-file=" + log, "-u", prefs],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=dict(os.environ, LANG="C.UTF-8", HOME=workdir))
        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)

        def orca_up():
            return orca.poll() is not None or any(
                desktop.getChildAtIndex(i) is not None and
                desktop.getChildAtIndex(i).name == "orca" for i in range(desktop.childCount))
        try:
            wait_for("Orca", orca_up, 120)
        except AssertionError:
            skip("Orca does not come up")
        if orca.poll() is not None:
            skip(f"Orca ended at once ({orca.returncode})")
        # Orca is on the bus before it listens to it.
        time.sleep(10)

        home = os.path.join(workdir, "home")
        letters = os.path.join(workdir, "letters")
        # A folder whose first letter's name is taken by a folder: the write fails, for root
        # too.
        blocked = os.path.join(workdir, "blocked")
        for folder in (home, letters, os.path.join(blocked, "MailMsg_0.msg")):
            os.makedirs(folder)
        session = Session(program, workdir, log)
        session.quiet = quiet
        try:
            session.first_launch(home, letters)
            session.second_launch(home, blocked)
            session.alt_l_in_from(home)
            time.sleep(2)
        finally:
            # Orca writes the rest of its log as it ends.
            orca.send_signal(signal.SIGTERM)
            try:
                orca.wait(20)
            except subprocess.TimeoutExpired:
                orca.kill()
        lines = spoken(log)
        if VERBOSE:
            print("\n".join(lines))
        check_speech(session, lines)
        return session.failures
    finally:
        if orca and orca.poll() is None:
            orca.kill()
        if manager:
            manager.terminate()


if __name__ == "__main__":
    sys.exit(run_on_bus(__file__, __doc__, INSIDE, inside_session, ("orca", "xdotool", *filter(None, [WM]))))
