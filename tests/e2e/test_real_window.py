"""The built program in a real window: typed into, clicked and read as a user would.

xdotool types and clicks (real X input, so modal boxes behave as for a person); AT-SPI
reads the window: texts, the bar's value, the boxes' titles and texts, the controls' places.
Every step has a time bound, and every test stops its own program, whatever happens.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import pyatspi
from Xlib import X, display, protocol

BUILD = Path(sys.argv[1])
PROGRAM = BUILD / "tolvarn-osv-installer"
MAKE_ARCHIVE = BUILD / "make-test-archive"
STEP_SECONDS = 15


def wait_for(condition, what, seconds=STEP_SECONDS):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what() if callable(what) else what}")


def descendants(node):
    stack = [node]
    while stack:
        current = stack.pop()
        yield current
        try:
            stack.extend(child for child in current if child is not None)
        except Exception:
            pass


def size(node):
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (extents.width, extents.height)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=STEP_SECONDS)


def click(node):
    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")


class RealWindow:
    """One run of the program, found on the accessibility bus by its process id."""

    def __init__(self, start_folder, config_folder, home=None):
        # A settings folder of its own keeps the user's untouched, should the program write one.
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_CONFIG_HOME=str(config_folder))
        if home is not None:
            env["HOME"] = str(home)
        env.pop("QT_QPA_PLATFORM", None)
        self.process = subprocess.Popen([str(PROGRAM)], env=env, cwd=start_folder,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.app = wait_for(self._find_app, "the program on the accessibility bus")

    def _find_app(self):
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                pass
        return None

    def find(self, role, name=None, within=None):
        roles = role if isinstance(role, tuple) else (role,)
        for node in descendants(within or self.app):
            try:
                if node.getRoleName() in roles and (name is None or node.name == name):
                    return node
            except Exception:
                pass
        return None

    def wait_find(self, role, name=None, within=None):
        return wait_for(lambda: self.find(role, name, within), f"{role} {name!r}")

    def chooser(self):
        return self.find("dialog", "Select folder containing KR ZIP files")

    def choose_folder(self, name, entered_by="typing", confirmed_by="Choose"):
        """Enters a folder's name or path into the real chooser, as a user does: by typing or
        pasting it into the name field, and confirms with one press of "Choose", two quick
        presses of it, or Return.

        The chooser opens in the folder that holds it, so the name alone names it."""
        chooser = self.wait_find("dialog", "Select folder containing KR ZIP files")
        field = wait_for(lambda: self.find("text", within=chooser), "the chooser's folder field")
        typed = lambda: field.queryText().getText(0, -1)

        def typed_in():
            # A keystroke can be lost while the chooser is still settling; a user who sees
            # the wrong text selects it and types again.
            click(field)
            wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), "the folder field's focus")
            xdotool("key", "ctrl+a")
            if entered_by == "pasting":
                subprocess.run(["xclip", "-selection", "clipboard"], input=name.encode(), check=True,
                               timeout=STEP_SECONDS)
                xdotool("key", "ctrl+v")
            else:
                xdotool("type", "--delay", "20", name)
            try:
                return wait_for(lambda: typed() == name, "the typed name", seconds=3)
            except AssertionError:
                return False
        wait_for(typed_in, lambda: f"the typed name {name!r}; the field holds {typed()!r}", seconds=STEP_SECONDS * 2)
        self.confirm(chooser, confirmed_by)

    def choose_by_clicking(self, name):
        """Clicks a folder in the chooser's view and presses "Choose"."""
        chooser = self.wait_find("dialog", "Select folder containing KR ZIP files")
        click(self.wait_find(("table cell", "list item", "tree item"), name, chooser))
        self.confirm(chooser, "Choose")

    def confirm(self, chooser, confirmed_by):
        if confirmed_by == "Return":
            xdotool("key", "Return")
        else:
            x, y, width, height = self.wait_find("push button", "Choose", chooser).queryComponent().getExtents(
                pyatspi.DESKTOP_COORDS)
            presses = "2" if confirmed_by == "Choose twice" else "1"
            xdotool("mousemove", str(x + width // 2), str(y + height // 2),
                    "click", "--repeat", presses, "--delay", "150", "1")
        wait_for(lambda: self.chooser() is None, "the chooser to take the folder", seconds=5)

    def list_items(self):
        archive_list = self.wait_find("list", "Library archives")
        return [item for item in archive_list if item is not None]

    def status_label(self):
        for node in descendants(self.app):
            if node.getRoleName() == "label" and node.description == "Status":
                return node
        return None

    def status(self):
        label = self.status_label()
        return label.name if label is not None else None

    def bar(self):
        value = self.wait_find("progress bar", "Installation progress").queryValue()
        return value.currentValue, value.maximumValue

    def box(self, title):
        """The message box's text, once it shows."""
        try:
            box = self.wait_find(("alert", "dialog"), title)
        except AssertionError:
            shown = [(node.getRoleName(), node.name) for node in self.app if node is not None]
            raise AssertionError(f"no box {title!r}; the program shows {shown}, status {self.status()!r}")
        texts = [node.name for node in descendants(box) if node.getRoleName() == "label" and node.name]
        return box, texts

    def close_box(self, box):
        click(self.wait_find("push button", "OK", box))

    def window_id(self):
        return int(subprocess.run(["xdotool", "search", "--pid", str(self.process.pid),
                                   "--name", "^Tolvarn OSV Installer$"],
                                  capture_output=True, text=True, check=True).stdout.split()[0])

    def request_close(self):
        """Asks the window to close, as a window manager does for the title bar's close button."""
        screen = display.Display()
        window = screen.create_resource_object("window", self.window_id())
        protocols = screen.intern_atom("WM_PROTOCOLS")
        delete = screen.intern_atom("WM_DELETE_WINDOW")
        window.send_event(protocol.event.ClientMessage(window=window, client_type=protocols,
                                                       data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        screen.sync()  # close() alone may drop the request unsent
        screen.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=STEP_SECONDS)


def setUpModule():
    # The registry daemon starts on demand; a program that starts before it answers may
    # never be listed. Asking it once, and waiting for the answer, starts it first.
    def registry_answers():
        try:
            return pyatspi.Registry.getDesktop(0).childCount >= 0
        except Exception:
            return False
    wait_for(registry_answers, "the accessibility registry")


class RealWindowTests(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="e2e-")
        self.addCleanup(scratch.cleanup)
        self.folder = Path(scratch.name) / "library"
        self.folder.mkdir()
        (Path(scratch.name) / "config").mkdir()
        self.window = RealWindow(scratch.name, Path(scratch.name) / "config")
        self.addCleanup(self.window.stop)

    def choose_folder(self):
        self.window.choose_folder(self.folder.name)

    def archive(self, name, *entries):
        subprocess.run([str(MAKE_ARCHIVE), str(self.folder / name), *entries], check=True)

    def select_and_install(self, rows):
        items = self.window.list_items()
        for row in rows:
            click(items[row])
        click(self.window.wait_find("push button", "Install Library Archives"))

    def test_typical_run_installs_both_archives(self):
        self.archive("KR_Part1.zip", "maps/", *[f"maps/m{i}.txt=map {i}" for i in range(60)])
        self.archive("KR_Part2.zip", *[f"texts/t{i}.txt=text {i}" for i in range(60)])
        (self.folder / "kr_other.zip").write_bytes(b"")
        self.choose_folder()
        wait_for(lambda: self.window.status() == "2 Library archives found", "the archive count")
        self.assertEqual([item.name for item in self.window.list_items()], ["KR_Part1.zip", "KR_Part2.zip"])

        self.select_and_install([0, 1])
        box, texts = self.window.box("Ready")
        self.assertIn("Tolvarn Library archives successfully installed", texts)
        self.assertEqual(self.window.status(), "Installation completed")
        self.assertEqual(self.window.bar(), (120, 120))
        if os.environ.get("SCREENSHOT"):
            # The window as a user sees it at the end of the run, box included.
            subprocess.run(["import", "-window", "root", "-crop", "600x450+0+0", os.environ["SCREENSHOT"]],
                           check=True, timeout=STEP_SECONDS)
        self.window.close_box(box)
        self.assertEqual((self.folder / "maps" / "m59.txt").read_text(), "map 59")
        self.assertEqual((self.folder / "texts" / "t0.txt").read_text(), "text 0")
        self.assertEqual(len(list((self.folder / "texts").iterdir())), 60)

    # The folder the user typed, pasted or clicked is the one read, however it was entered and
    # confirmed; the folder shown around it holds archives too, so reading that one shows.
    def test_the_folder_entered_in_the_chooser_is_the_folder_used(self):
        scratch = self.folder.parent
        full = str(self.folder)
        ways = [("typing", full, "Return"), ("pasting", full, "Return"), ("typing", full, "Choose"),
                ("typing", full, "Choose twice"), ("pasting", full, "Choose"), ("typing", "library", "Return"),
                ("typing", "library", "Choose"), ("typing", full + "/", "Return"), ("clicking", "library", "Choose")]
        self.archive("KR_Inside.zip", "a.txt=a")
        self.archive("../KR_Around1.zip", "a.txt=a")
        self.archive("../KR_Around2.zip", "a.txt=a")
        (scratch / "other").mkdir()
        self.window.stop()
        for entered_by, name, confirmed_by in ways:
            with self.subTest(entered_by=entered_by, name=name, confirmed_by=confirmed_by):
                window = RealWindow(scratch, scratch / "config")
                try:
                    if entered_by == "clicking":
                        window.choose_by_clicking(name)
                    else:
                        window.choose_folder(name, entered_by, confirmed_by)
                    wait_for(lambda: window.status() not in (None, "Select folder..."), "the list")
                    self.assertEqual(window.status(), "1 Library archives found")
                    self.assertEqual([item.name for item in window.list_items()], ["KR_Inside.zip"])
                finally:
                    window.stop()

    # The program keeps nothing between starts: the chooser's history and last folder neither.
    def test_a_run_writes_no_settings(self):
        scratch = self.folder.parent
        home = scratch / "home"
        home.mkdir()
        self.window.stop()
        window = RealWindow(scratch, scratch / "config", home=home)
        try:
            window.choose_folder(self.folder.name, confirmed_by="Return")
            wait_for(lambda: window.status() == "0 Library archives found", "the archive count")
            window.request_close()
            self.assertEqual(window.process.wait(timeout=STEP_SECONDS), 0)
        finally:
            window.stop()
        written = [str(path) for folder in (home, scratch / "config") for path in folder.rglob("*")]
        self.assertEqual(written, [])

    def test_cancelling_the_chooser_ends_the_program_with_code_0(self):
        chooser = self.window.wait_find("dialog", "Select folder containing KR ZIP files")
        click(self.window.wait_find("push button", "Cancel", chooser))
        self.assertEqual(self.window.process.wait(timeout=STEP_SECONDS), 0)

    def test_nothing_selected_warns(self):
        self.archive("KR_A.zip", "a.txt=a")
        self.choose_folder()
        wait_for(lambda: self.window.status() == "1 Library archives found", "the archive count")
        click(self.window.wait_find("push button", "Install Library Archives"))
        box, texts = self.window.box("No selection")
        self.assertIn("Please select the Library archives.", texts)
        self.window.close_box(box)
        self.assertEqual(self.window.status(), "1 Library archives found")

    def test_a_bad_archive_shows_the_error_box(self):
        self.archive("KR_A.zip", "a.txt=a")
        (self.folder / "KR_B.zip").write_text("not an archive")
        self.choose_folder()
        wait_for(lambda: self.window.status() == "2 Library archives found", "the archive count")
        self.select_and_install([0, 1])
        box, texts = self.window.box("Error")
        self.assertIn("KR_B.zip: Not a zip archive\n\nNothing was installed.", texts)
        self.window.close_box(box)
        self.assertFalse((self.folder / "a.txt").exists())

    def test_enlarging_the_window_gives_the_room_to_the_list(self):
        self.choose_folder()
        archive_list = self.window.wait_find("list", "Library archives")
        bar = self.window.wait_find("progress bar", "Installation progress")
        _, _, list_width, list_height = archive_list.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        _, _, bar_width, bar_height = bar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        xdotool("windowsize", str(self.window.window_id()), "900", "700")
        wait_for(lambda: size(archive_list) == (list_width + 300, list_height + 250), "the list to take the new room")
        self.assertEqual(size(bar), (bar_width, bar_height))

    def start_installing_a_long_entry(self):
        """Starts installing an archive whose only entry takes seconds: 3 GiB of zeros."""
        self.archive("KR_Long.zip", "zeros.bin@zeros=3221225472")
        self.choose_folder()
        wait_for(lambda: self.window.status() == "1 Library archives found", "the archive count")
        # Found while the window is idle: during a run it answers the accessibility bus at the
        # screen's rate, and a walk of all its widgets would take seconds.
        status = self.window.status_label()
        bar = self.window.wait_find("progress bar", "Installation progress").queryValue()
        self.select_and_install([0])
        # Within half a second the entry's own progress follows on the status line.
        wait_for(lambda: status.name.startswith("Installing KR_Long.zip"), "the run to start")
        time.sleep(0.5)
        self.assertEqual((bar.currentValue, bar.maximumValue), (0, 1))  # still inside the only, long entry
        return status

    def test_a_long_entry_shows_its_progress_on_the_status_line(self):
        status = self.start_installing_a_long_entry()
        parts = []

        def part_shown():
            match = re.fullmatch(r"Installing KR_Long\.zip: zeros\.bin, (\d+\.\d) of 3\.0 GiB", status.name)
            if match and (not parts or float(match.group(1)) > parts[-1]):
                parts.append(float(match.group(1)))
            return len(parts) >= 2
        wait_for(part_shown, lambda: f"the entry's progress to grow; the status line reads {status.name!r}")
        self.window.request_close()
        self.assertEqual(self.window.process.wait(timeout=STEP_SECONDS), 0)

    def test_closing_the_window_during_the_last_entry_ends_the_program_with_code_0(self):
        self.start_installing_a_long_entry()
        self.window.request_close()
        self.assertEqual(self.window.process.wait(timeout=STEP_SECONDS), 0)
        self.assertEqual(sorted(path.name for path in self.folder.iterdir()), ["KR_Long.zip"])

    # A plain kill, Ctrl+C or the end of the session ends the program as a close does.
    def test_sigterm_during_a_long_entry_ends_the_program_like_a_close(self):
        self.start_installing_a_long_entry()
        self.window.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.window.process.wait(timeout=STEP_SECONDS), 0)
        self.assertEqual(sorted(path.name for path in self.folder.iterdir()), ["KR_Long.zip"])

    def test_sigint_at_the_chooser_ends_the_program_with_code_0(self):
        self.window.wait_find("dialog", "Select folder containing KR ZIP files")
        self.window.process.send_signal(signal.SIGINT)
        self.assertEqual(self.window.process.wait(timeout=STEP_SECONDS), 0)

    def test_sighup_with_a_box_open_ends_the_program_with_code_0(self):
        self.choose_folder()
        click(self.window.wait_find("push button", "Install Library Archives"))
        self.window.box("No selection")
        self.window.process.send_signal(signal.SIGHUP)
        self.assertEqual(self.window.process.wait(timeout=STEP_SECONDS), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]])
