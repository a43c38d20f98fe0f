#!/usr/bin/python3
"""What a screen reader hears: runs the program on an X server of its own with the desktop's
accessibility bus, and walks it over AT-SPI as a screen reader does, driving it through the
actions the bus offers: the welcome alert, the main window, the help action of the logo, the
folder picker with a refusal, a letter batch of a thousand with its report and the moves its bar
tells, and the locked window after it.

Usage: atspi_walk.py PROGRAM. Exits 77 (skipped) only where the bus cannot be had: no
dbus-run-session, no at-spi-bus-launcher, no Xvfb, no pyatspi, or a bus that does not start.
With BREVOLTA_ATSPI_VERBOSE=1 it prints each window as it is heard."""

import contextlib
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
INSIDE = "BREVOLTA_ATSPI_SESSION"
VERBOSE = os.environ.get("BREVOLTA_ATSPI_VERBOSE") == "1"


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def pump_events():
    """Delivers the bus events that have arrived to the listeners."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, probe, seconds=20.0):
    """The first true answer of probe(), polled; fails the walk after `seconds`. A probe that
    asks for an object which went away while it looked (a window closing, a tree reloading:
    "No such object path") has no answer yet, and is asked again."""
    from gi.repository import GLib
    deadline = time.monotonic() + seconds
    while True:
        pump_events()
        try:
            answer = probe()
        except GLib.GError:
            answer = None
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def start_display():
    """An X server of its own; its process and the display. It picks a free display, or with
    BREVOLTA_DISPLAYS=FIRST-LAST the first free one of that range (a machine shared with other
    runs that keep to ranges of their own). It never resets: a server resets when its last
    client leaves, and a client that comes meanwhile (the program, just after a tool's visit)
    finds no server."""
    wanted = os.environ.get("BREVOLTA_DISPLAYS")
    if wanted:
        first, last = (int(n) for n in wanted.split("-"))
        numbers = [f":{n}" for n in range(first, last + 1)]
    else:
        numbers = [None]
    for number in numbers:
        read, write = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", *([number] if number else []), "-displayfd", str(write), "-noreset",
             "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            started = pipe.readline().strip()
        if started:
            return server, ":" + started
        server.wait()
    skip("Xvfb did not start")


def launch(program, home, workdir):
    """The program on the display as a person's session starts it, talking to the bus."""
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=workdir, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("QT_LOGGING_RULES", None)
    return subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL)


def stop(process):
    """Ends a process and waits for it: an X server still closing would take the socket of
    the next server that got its display number with it."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def program_on_bus(desktop):
    """The program's application on the bus, or None before it is there."""
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Oxa Brevolta":
            return app
    return None


def bus_is_up():
    return subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.a11y.Bus.GetAddress"], stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL).returncode == 0


class Walk:
    def __init__(self, pyatspi):
        self.pyatspi = pyatspi
        self.failures = []
        # What a screen reader is told unasked: a window or a line that appears, a field
        # whose description changes.
        self.events = []
        pyatspi.Registry.registerEventListener(
            self.record, "object:state-changed:showing",
            "object:property-change:accessible-description")

    def record(self, event):
        try:
            self.events.append((event.type, event.detail1, event.source.getRoleName(),
                                event.source.name, event.source.description))
        except Exception:  # the source may be gone already
            pass

    def heard_event(self, kind, role, name=None):
        """Whether an event of `kind` came from a node of `role` (and `name`)."""
        pump_events()
        return any(e[0].startswith(kind) and e[2] == role and (name is None or e[3] == name)
                   for e in self.events)

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAIL:", message)

    # ---- reading the tree

    def role(self, node):
        return node.getRoleName()

    def states(self, node):
        return {self.pyatspi.stateToString(s) for s in node.getState().getStates()}

    def children(self, node):
        return [node.getChildAtIndex(i) for i in range(node.childCount)]

    def descendants(self, node):
        """Every node under `node`, leaving out the items of trees and lists: the folder tree
        loads and changes them while it is walked, and a screen reader reads them one by one
        as the person moves among them."""
        for child in self.children(node):
            if child is None:
                continue
            yield child
            if self.role(child) not in ("tree", "tree table", "list", "table"):
                yield from self.descendants(child)

    def find(self, node, role=None, name=None):
        for child in self.descendants(node):
            if (role is None or self.role(child) == role) and (name is None or child.name == name):
                return child
        return None

    def actions(self, node):
        try:
            action = node.queryAction()
        except NotImplementedError:
            return {}
        return {action.getName(i): action.getKeyBinding(i) for i in range(action.nActions)}

    def act(self, node, name):
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) == name:
                return action.doAction(i)
        raise AssertionError(f"{node.name!r} offers no action {name!r}")

    def heard(self, window):
        """What a screen reader has to read of a window, printed when asked to."""
        if not VERBOSE:
            return
        print(f"-- [{self.role(window)}] {window.name!r}: {window.description!r}")
        for node in self.descendants(window):
            line = f"   [{self.role(node)}] {node.name!r}"
            if node.description:
                line += f" description {node.description!r}"
            interesting = self.states(node) & {"editable", "read only", "focused", "showing"}
            line += f" {sorted(interesting)}"
            actions = {name: key for name, key in self.actions(node).items() if name != "SetFocus"}
            if actions:
                line += f" actions {actions}"
            print(line)

    # ---- the windows of the application

    def windows(self, app):
        return [w for w in self.children(app) if w is not None]

    def window(self, app, role, name=None):
        def probe():
            for window in self.windows(app):
                if self.role(window) == role and (name is None or window.name == name) and \
                        "showing" in self.states(window):
                    return window
            return None
        return wait_for(f"a {role} named {name!r}", probe)

    def gone(self, app, window_name):
        wait_for(f"{window_name!r} to close", lambda: all(
            w.name != window_name or "showing" not in self.states(w) for w in self.windows(app)))

    def alert(self, app, caption, text_start, icon):
        box = self.window(app, "alert", caption)
        self.heard(box)
        # The text is said once, by its label: no description repeats it.
        label = self.find(box, "label")
        self.check(label is not None and label.name.startswith(text_start),
                   f"alert {caption!r} says {label.name if label else None!r}")
        self.check(box.description == "",
                   f"alert {caption!r} describes itself as {box.description!r}")
        image = self.find(box, "image")
        self.check(image is not None and image.name == icon,
                   f"alert {caption!r} has icon {image.name if image else None!r}, not {icon!r}")
        return box

    def close_alert(self, app, box):
        caption = box.name
        self.act(self.find(box, "push button", "OK"), "Press")
        self.gone(app, caption)


def folders(workdir, *names):
    """New folders of these names in `workdir`: their paths."""
    paths = [os.path.join(workdir, name) for name in names]
    for path in paths:
        os.makedirs(path)
    return paths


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


@contextlib.contextmanager
def display_and_bus(prefix):
    """An X server of its own with the desktop's accessibility bus, and a work folder; the
    display and the folder, all ended after."""
    server, display = start_display()
    os.environ["DISPLAY"] = display
    launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    workdir = tempfile.mkdtemp(prefix=prefix)
    try:
        try:
            wait_for("the accessibility bus", bus_is_up, 15)
        except AssertionError:
            skip("the accessibility bus does not start")
        yield display, workdir
    finally:
        launcher.terminate()
        stop(server)
        shutil.rmtree(workdir, ignore_errors=True)


def verdict(failures, success):
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print(success)
    return 0


def inside_session(program):
    with display_and_bus("brevolta-atspi-") as (_, workdir):
        failures = walk(program, workdir)
    return verdict(failures, "the walk heard what it should")


def run_on_bus(script, doc, inside, inside_session, tools=()):
    """The main of a run over the accessibility bus: `script` runs again in a D-Bus session of
    its own with `inside` set, where inside_session(program) does the work. It skips (77)
    where the bus, its tools or `tools` are missing."""
    if len(sys.argv) != 2:
        print(doc)
        return 2
    program = os.path.abspath(sys.argv[1])
    if os.environ.get(inside) == "1":
        return inside_session(program)
    for tool in ("dbus-run-session", "dbus-send", "Xvfb", *tools):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    if not os.access(LAUNCHER, os.X_OK):
        skip("at-spi2-core is not installed")
    if importlib.util.find_spec("pyatspi") is None:
        skip("python3-pyatspi is not installed")
    env = dict(os.environ, **{inside: "1"})
    return subprocess.run(["dbus-run-session", "--", sys.executable, os.path.abspath(script),
                           program], env=env, stdin=subprocess.DEVNULL).returncode


if __name__ == "__main__":
    sys.exit(run_on_bus(__file__, __doc__, INSIDE, inside_session))
