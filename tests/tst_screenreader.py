"""What a blind child hears from the real program with the screen reader Orca.

The program is driven through the X server's keyboard as a child drives it:
start, a wrong answer twice, a right one, a Tab round, a table radio chosen
with an arrow, the switch to division, the exit question, letters for an
answer, and leaving through both questions. Each check reads Orca's own log of
what it sent to be spoken (VINDOKA_ORCA_LOG, from tests/with-screen-reader.sh)
and compares it with what the window shows, read over the accessibility bus
as Orca reads it. Every check is made and reported; the run fails if any
failed.

    tst_screenreader.py PROGRAM

Run by hand from the source tree as CTest runs it:

    tests/with-servers.sh tests/with-a11y-bus.sh tests/with-screen-reader.sh \
        --python tests/tst_screenreader.py build/app/vindoka
"""

import os
import re
import shutil
import subprocess
import sys
import time

import pyatspi

WAIT = 8.0   # seconds for Orca to say something after a key

# An exercise as the program reads it out: "6-szor 2 mennyi?",
# "12 osztva 3-mal mennyi?".
TIMES = re.compile(r"(\d+)-sz[oeö]r (\d+) mennyi\?")
DIVIDED = re.compile(r"(\d+) osztva (\d+)-\w+ mennyi\?")


def exercise_in(text):
    """The exercise said in text, as ('*' or ':', first, second), or None."""
    for sign, pattern in (("*", TIMES), (":", DIVIDED)):
        found = pattern.search(text)
        if found:
            return sign, int(found.group(1)), int(found.group(2))
    return None


class OrcaLog:
    """What Orca spoke, from its debug log, one utterance a line."""

    LINE = re.compile(r"SPEECH OUTPUT: '(.*)'\s*\[?(\{.*\})?\]?\s*$")

    def __init__(self, path):
        self.path = path

    def spoken(self):
        with open(self.path, encoding="utf-8", errors="replace") as log:
            return [m.group(1) for m in map(self.LINE.search, log) if m]

    def mark(self):
        return len(self.spoken())

    def wait_for(self, since, wanted, timeout=WAIT):
        """The first utterance after mark `since` for which wanted(text) is
        true, waiting up to timeout seconds; None if none came."""
        deadline = time.monotonic() + timeout
        while True:
            for text in self.spoken()[since:]:
                if wanted(text):
                    return text
            if time.monotonic() > deadline:
                return None
            time.sleep(0.05)


class Window:
    """The program's window as the accessibility bus shows it to Orca. Its
    parts are found by their descriptions, which say what they are."""

    def __init__(self, pid, timeout=15.0):
        deadline = time.monotonic() + timeout
        self.frame = None
        while self.frame is None and time.monotonic() < deadline:
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == pid and app.childCount:
                    self.frame = app[0]
            time.sleep(0.1)
        if self.frame is None:
            raise RuntimeError("the program's window did not appear on the accessibility bus")

    def parts(self):
        found = []

        def walk(obj):
            for child in obj:
                if child is not None:
                    found.append(child)
                    walk(child)
        self.frame.clear_cache()
        walk(self.frame)
        return found

    def by_description(self, start):
        for part in self.parts():
            if part.description.startswith(start):
                return part
        raise RuntimeError("no part of the window is described as " + start)

    def by_role(self, role):
        return [p for p in self.parts() if p.getRole() == role]

    def numbers(self):
        """The exercise's two numbers as a screen reader reads them, or None
        where it reads something else there."""
        names = [self.by_description(d).name for d in ("A feladat első száma", "A feladat második száma")]
        return tuple(int(n) for n in names) if all(n.isdigit() for n in names) else None

    def answer_box(self):
        return self.by_role(pyatspi.ROLE_TEXT)[0]

    def answer_text(self):
        box = self.answer_box()
        return box.queryText().getText(0, -1)

    def answer_has_focus(self):
        return self.answer_box().getState().contains(pyatspi.STATE_FOCUSED)


# The build names the xdotool it found; run by hand, the one on PATH.
XDOTOOL = os.environ.get("VINDOKA_XDOTOOL", "")
if not XDOTOOL or XDOTOOL.endswith("NOTFOUND"):
    XDOTOOL = shutil.which("xdotool")


def xdotool(*args):
    subprocess.run([XDOTOOL, *args], check=True, timeout=10)


def key(*names):
    xdotool("key", "--delay", "60", *names)


def type_text(text):
    xdotool("type", "--delay", "60", text)


class Session:
    def __init__(self):
        self.log = OrcaLog(os.environ["VINDOKA_ORCA_LOG"])
        self.results = []
        self.program = None
        self.window = None
        self.mode = "*"

    def start(self, program):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        # Qt has to find the screen reader by itself, as on a desktop.
        env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        since = self.log.mark()
        self.program = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL)
        self.window = Window(self.program.pid)
        return since

    def check(self, step, what, ok, detail=""):
        self.results.append((step, what, bool(ok), detail))
        print(("PASS" if ok else "FAIL") + f"  [{step}] {what}" + (f": {detail}" if detail and not ok else ""),
              flush=True)
        return ok

    def after(self, keys, wanted, timeout=WAIT):
        """Sends keys (a function), then waits for an utterance that wanted()
        accepts; returns it or None."""
        since = self.log.mark()
        keys()
        return self.log.wait_for(since, wanted, timeout)

    def said_exercise(self, step, what, text):
        """Checks that text says the exercise the window shows."""
        shown = self.window.numbers()
        said = exercise_in(text or "")
        expected = (self.mode, *shown) if shown else None
        return self.check(step, what, shown and said == expected,
                          f"Orca said {text!r}; the window reads {shown}, operation {self.mode}")

    def run(self, program):
        # 1. Start: the window's name, then the exercise in the focused answer box.
        since = self.start(program)
        said = self.log.wait_for(since, lambda t: t.startswith("Válasz"), timeout=15)
        self.said_exercise(1, "the exercise is spoken at start", said)
        line = self.after(lambda: key("KP_Up"), lambda t: "egyenlő" in t or "Egyenlőségjel" in t)
        shown = self.window.numbers()
        self.check(1, "flat review reads the exercise's numbers", shown and line and
                   re.search(rf"\b{shown[0]} (\w+ )?{shown[1]} egyenlő", line), f"line {line!r}, numbers {shown}")

        # 2. Two wrong answers: the verdict, twice, and the answer left selected.
        for wrong, round in (("999", 1), ("998", 2)):
            said = self.after(lambda: (type_text(wrong), key("Return")), lambda t: "Rosszul válaszoltál !" in t)
            self.check(2, f"wrong answer {round}: the verdict is spoken", said, "no 'Rosszul válaszoltál !'")
            if said:
                self.said_exercise(2, f"wrong answer {round}: the exercise is said again", said)
                self.check(2, f"wrong answer {round}: the answer is said to be selected for another try",
                           "jelölve" in said, said)
        self.check(2, "the second answer replaced the first", self.window.answer_text() == "998",
                   repr(self.window.answer_text()))

        # A right answer: the verdict and the new exercise. A digit typed at
        # once after Enter goes into the answer box for the next exercise.
        shown = self.window.numbers()
        if not self.check(2, "the exercise can be read, to give the right answer", shown):
            right = "0"
        else:
            right = str(shown[0] * shown[1])
        said = self.after(lambda: (type_text(right), key("Return", "1")), lambda t: "Jól válaszoltál !" in t)
        self.check(2, "right answer: the verdict is spoken", said, "no 'Jól válaszoltál !'")
        if said:
            self.said_exercise(2, "right answer: the new exercise is spoken", said)
        self.check(2, "a key typed right after Enter stays in the answer box",
                   self.window.answer_has_focus() and self.window.answer_text() == "1",
                   repr(self.window.answer_text()))
        key("BackSpace")

        # 3. The counters are read by flat review: questions, wrong, right.
        counts = {}
        since = self.log.mark()
        for row in range(16):
            mark = self.log.mark()
            key("KP_Up" if row == 0 else "KP_Page_Up")   # this line, the next line
            self.log.wait_for(mark, lambda t: True, timeout=2)
            for text in self.log.spoken()[since:]:
                for label in ("Összes kérdés", "Rossz válasz", "Jó válasz"):
                    found = re.search(label + r":? (\d+)", text)
                    if found:
                        counts[label] = int(found.group(1))
            if len(counts) == 3:
                break
        self.check(3, "flat review reads the counters' numbers",
                   counts == {"Összes kérdés": 3, "Rossz válasz": 2, "Jó válasz": 1}, str(counts))

        # 3. A Tab round from the answer box, as the keys go for a sighted child.
        said = self.after(lambda: key("Tab"), lambda t: "gomb" in t)
        self.check(4, "the hidden check button says what it does", said and "ellenőrzése" in said, said)
        said = self.after(lambda: key("Tab"), lambda t: "Kilépés" in t)
        self.check(3, "Tab: the exit button", said)
        said = self.after(lambda: key("Tab"), lambda t: "Számlálók nullázása" in t)
        self.check(3, "Tab: the reset button", said)
        said = self.after(lambda: key("Tab"), lambda t: "gomb" in t)
        self.check(3, "the mode button's name is what it shows", said and "Átváltás osztásra  (:)" in said, said)
        said = self.after(lambda: key("Tab"), lambda t: "gomb" in t)
        self.check(3, "Tab: the feedback shows the verdict", said and "Jól válaszoltál !" in said, said)
        since = self.log.mark()
        key("Tab")
        group = self.log.wait_for(since, lambda t: "Szorzótábla" in t)
        radio = self.log.wait_for(since, lambda t: "2-es szorzótábla" in t)
        self.check(3, "Tab: the table radios are read as a named group", group, "no 'Szorzótábla választása'")
        self.check(3, "Tab: the checked table radio is read", radio, "no '2-es szorzótábla'")

        # 3. Down arrow: table 3 is chosen, said with the new exercise.
        since = self.log.mark()
        key("Down")
        radio = self.log.wait_for(since, lambda t: "3-as szorzótábla" in t)
        said = self.log.wait_for(since, lambda t: exercise_in(t) is not None)
        self.check(3, "arrow: the new table is said", radio, "no '3-as szorzótábla'")
        self.said_exercise(3, "arrow: the new exercise is said", said)

        # 3. Back to the mode button, and the switch to division.
        said = self.after(lambda: key("shift+Tab", "shift+Tab"), lambda t: "Átváltás" in t)
        self.mode = ":"
        said = self.after(lambda: key("space"), lambda t: "Osztás" in t)
        self.check(3, "switch: the new operation is named", said, "no 'Osztás'")
        self.said_exercise(3, "switch: the division is said with it", said)
        since = self.log.mark()
        key("Tab", "Tab", "Tab", "Tab")
        said = self.log.wait_for(since, lambda t: "Átváltás szorzásra  (*)" in t)
        self.check(3, "the mode button's name follows what it shows", said, "no 'Átváltás szorzásra  (*)'")

        # The exit question, answered No with Escape: back in the answer box,
        # whose name says the exercise.
        said = self.after(lambda: key("shift+Tab", "shift+Tab", "space"),
                          lambda t: "Biztosan ki akarsz lépni ?" in t)
        self.check("box", "the exit question is spoken", said)
        said = self.after(lambda: key("Escape"), lambda t: t.startswith("Válasz"))
        self.said_exercise(1, "the exercise is spoken when the answer box takes the focus", said)

        # Letters for an answer.
        said = self.after(lambda: (type_text("abc"), key("Return")), lambda t: "Számot kell írni, nem betűt!" in t)
        self.check("box", "letters: the box is spoken", said)
        said = self.after(lambda: key("Return"), lambda t: t.startswith("Válasz"))
        self.check("box", "letters: back in the answer box", said)

        # Leaving through both questions.
        since = self.log.mark()
        key("Tab", "Tab", "space")
        said = self.log.wait_for(since, lambda t: "Biztosan ki akarsz lépni ?" in t)
        if said:
            said = self.after(lambda: key("Return"), lambda t: "Egészen biztos vagy benne, hogy kilépsz ?" in t)
        self.check("box", "the close question is spoken", said)
        key("Return")
        try:
            self.program.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        self.check("box", "the program ends after the second Yes", self.program.poll() is not None)
        time.sleep(0.5)   # what Orca still has to say of the last moments

        # 4. Nothing internal is spoken.
        spoken = self.log.spoken()
        internal = [t for t in spoken if "Párbeszéd" in t]
        self.check(4, "no internal name is spoken", not internal, str(internal))

    def finish(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait(timeout=10)
        print("\nWhat Orca spoke:")
        for text in self.log.spoken():
            print("  " + text)
        failed = [r for r in self.results if not r[2]]
        print(f"\n{len(self.results) - len(failed)} checks passed, {len(failed)} failed")
        for step in sorted({str(r[0]) for r in failed}):
            print(f"  failed in step {step}")
        return 1 if failed else 0


def main():
    if not XDOTOOL:
        print("tst_screenreader.py: skipped: xdotool is not installed (xdotool)")
        return 77
    session = Session()
    try:
        session.run(sys.argv[1])
    finally:
        status = session.finish()
    return status


if __name__ == "__main__":
    sys.exit(main())
