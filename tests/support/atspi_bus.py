"""What the bus runs share: an X server of their own with the desktop's accessibility bus, the
program launched on it and found there, waits that poll the bus, a walk's helpers over AT-SPI,
keys pressed by keycode through XTest, and the main that runs a script again inside a D-Bus
session of its own. Imported by the scripts beside this folder."""

import contextlib
import ctypes
import ctypes.util
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time


SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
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


# X keycodes of the evdev keyboard, the same in every layout.
KEYCODES = {"Escape": 9, "Return": 36, "Control": 37, "A": 38, "S": 39, "L": 46, "Shift": 50,
            "Alt": 64, "F1": 67, "F10": 76, "Menu": 135}

WELCOME = "Вас приветствует Oxa Brevolta!"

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
