"""What a blind child hears from the real program with the screen reader Orca.

The program is driven through the X server's keyboard as a child drives it:
start, a wrong answer twice, a right one, a Tab round, a table radio chosen
with an arrow, the switch to division, the exit question, letters for an
answer, and leaving through both questions. Each check reads Orca's own log of
what it sent to be spoken (VINDOKA_ORCA_LOG, from tests/with-screen-reader.sh)
and compares it with what the window shows, read over the accessibility bus
as Orca reads it.

Then a whole practice run at a child's pace: sixteen answers, right and wrong,
in both operations, letters twice, the counters by F2 and by "where am I", the
tables round by arrows, a reset, and the exit and close questions answered No
before leaving. From Orca's log and a model of the speech queue (SpeechQueue)
it judges when each verdict is heard, what reaches the braille line, role
words, what is said twice, and the arrows' walk. The two runs are the test
cases of a unittest case, in order, each check a subtest of its run: every
check is made and reported, and the run fails if any failed.

    tst_screenreader.py PROGRAM

Run by hand from the source tree as CTest runs it (VINDOKA_KEEP_ORCA_LOG=FILE
keeps a copy of Orca's whole log):

    tests/with-servers.sh --a11y-bus tests/with-screen-reader.sh \
        --python tests/tst_screenreader.py build/app/vindoka
"""

import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
import unittest

import pyatspi

WAIT = 8.0   # seconds for Orca to say something after a key

# The verdicts as spoken: a word, then the exercise. (The feedback button
# shows them whole: "Jól válaszoltál !", "Rosszul válaszoltál !".)
RIGHT = "Jó,"
WRONG = "Rossz."
# A school's braille display.
CELLS = 40
# The table radios' group, by its name.
GROUP = "Szorzótábla"
# The window's title.
TITLE = "Vindóka"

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
    # Orca stamps the lines it logs with the wall clock's time of day.
    STAMP = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d{6}) - ")
    BRAILLE = re.compile(r"BRAILLE LINE:  '(.*)'\s*$")

    def __init__(self, path):
        self.path = path

    def spoken(self):
        with open(self.path, encoding="utf-8", errors="replace") as log:
            return [m.group(1) for m in map(self.LINE.search, log) if m]

    def events(self):
        """What Orca did, in order, as (time, kind, text): kind is 'speak'
        (an utterance sent), 'interrupt' (what plays is cut, what waits is
        dropped) or 'braille' (a line shown); time is seconds since the
        epoch."""
        today = datetime.datetime.now()
        found = []
        with open(self.path, encoding="utf-8", errors="replace") as log:
            for line in log:
                stamp = self.STAMP.match(line)
                if not stamp:
                    continue
                h, m, s, us = map(int, stamp.groups())
                when = today.replace(hour=h, minute=m, second=s, microsecond=us)
                if when - today > datetime.timedelta(hours=12):   # logged before midnight
                    when -= datetime.timedelta(days=1)
                t = when.timestamp()
                spoken = self.LINE.search(line)
                if spoken:
                    found.append((t, "speak", spoken.group(1)))
                elif "DEFAULT: Interrupting presentation" in line:
                    found.append((t, "interrupt", ""))
                else:
                    shown = self.BRAILLE.search(line)
                    if shown:
                        found.append((t, "braille", shown.group(1)))
        return found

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


def type_text_slowly(text):
    """As a child types: a key every sixth of a second."""
    xdotool("type", "--delay", "170", text)


def orca_version():
    try:
        from orca import orca_platform
        return orca_platform.version
    except ImportError:
        return "unknown"


ORCA_VERSION = orca_version()


class Session:
    def __init__(self):
        self.log = OrcaLog(os.environ["VINDOKA_ORCA_LOG"])
        self.results = []
        self.program = None
        self.window = None
        self.mode = "*"
        self.case = None   # the test case running, which the checks report to

    def start(self, program):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        # Qt has to find the screen reader by itself, as on a desktop.
        env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        since = self.log.mark()
        self.program = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL)
        self.window = Window(self.program.pid)
        return since

    def check(self, step, what, ok, detail=""):
        """One check, reported as it is made; a failed one fails the test
        case that is running (a subtest of it) and the run goes on."""
        self.results.append((step, what, bool(ok), detail))
        print(("PASS" if ok else "FAIL") + f"  [{step}] {what}" + (f": {detail}" if detail and not ok else ""),
              flush=True)
        with self.case.subTest(step=str(step), check=what):
            self.case.assertTrue(ok, detail)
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
            said = self.after(lambda: (type_text(wrong), key("Return")), lambda t: WRONG in t)
            self.check(2, f"wrong answer {round}: the verdict is spoken", said, f"no {WRONG!r}")
            if said:
                self.said_exercise(2, f"wrong answer {round}: the exercise is said again", said)
        self.check(2, "the second answer replaced the first", self.window.answer_text() == "998",
                   repr(self.window.answer_text()))

        # A right answer: the verdict and the new exercise. A digit typed at
        # once after Enter goes into the answer box for the next exercise.
        shown = self.window.numbers()
        if not self.check(2, "the exercise can be read, to give the right answer", shown):
            right = "0"
        else:
            right = str(shown[0] * shown[1])
        said = self.after(lambda: (type_text(right), key("Return", "1")), lambda t: t.startswith(RIGHT))
        self.check(2, "right answer: the verdict is spoken", said, f"no {RIGHT!r}")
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
        self.check(3, "Tab: the table radios are read as a named group", group, "no 'Szorzótábla'")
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
        since = self.log.mark()
        key("space")
        said = self.log.wait_for(since, lambda t: "Osztás" in t)
        self.check(3, "switch: the new operation is named", said, "no 'Osztás'")
        said = self.log.wait_for(since, lambda t: exercise_in(t) is not None)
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
        dialogs = [d for d in self.window.by_role(pyatspi.ROLE_DIALOG) if d.getState().contains(pyatspi.STATE_MODAL)]
        self.check("box", "the open box is one modal dialog, named by its caption",
                   [d.name for d in dialogs] == ["Megerősítés"], str([d.name for d in dialogs]))
        said = self.after(lambda: key("Escape"), lambda t: t.startswith("Válasz"))
        self.said_exercise(1, "the exercise is spoken when the answer box takes the focus", said)

        # Letters for an answer.
        said = self.after(lambda: (type_text("abc"), key("Return")), lambda t: "Számot kell írni, nem betűt!" in t)
        self.check("box", "letters: the box is spoken", said)
        since = self.log.mark()
        key("Return")
        said = self.log.wait_for(since, lambda t: t.startswith("Válasz"))
        self.check("box", "letters: back in the answer box", said)
        said = self.log.wait_for(since, lambda t: "kijelölve" in t)
        self.check("box", "letters: the typed text is read whole, selected", said and said.startswith("abc "),
                   repr(said))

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

    # ---- A whole practice run at a child's pace, judged by ear ------------------
    # Keys come as a child's do: digits a sixth of a second apart, and the
    # next key 1.5 s after Enter. What is heard when is worked out from Orca's
    # log with SpeechQueue.

    def checked_table(self):
        """The table of the radio that is checked, by its name as Orca reads
        it (an exercise an arrow brought may come first)."""
        for radio in self.window.by_role(pyatspi.ROLE_RADIO_BUTTON):
            if radio.getState().contains(pyatspi.STATE_CHECKED):
                table = re.search(r"(\d+-\w+|Véletlen) szorzótábla", radio.name)
                return table and table.group(0)
        return None

    def counters(self):
        return [self.window.by_description(d).name for d in (
            "Ennyi kérdést ellenőriztél", "Ennyi válasz volt eddig rossz", "Ennyi válasz volt eddig jó")]

    def press(self, *names, pause=0.4):
        """Sends keys; returns the time just before they went."""
        t = time.time()
        key(*names)
        time.sleep(pause)
        return t

    def answer(self, right):
        first, second = self.window.numbers()
        value = first * second if self.mode == "*" else first // second
        type_text_slowly(str(value if right else value + 1))
        time.sleep(0.3)
        t = self.press("Return", pause=1.5)
        self.enters.append((t, right))
        self.shown_after[t] = (self.mode, *(self.window.numbers() or ()))

    def choice(self, to, keys, confirmation):
        """After the keys `to` that lead to it, a key that changes the
        exercise with a confirmation: the key's time, its confirmation and the
        exercise it left, for judging later."""
        if to:
            self.press(*to, pause=1.0)
        t = self.press(keys, pause=3.0)
        self.choices.append((t, time.time(), confirmation, self.window.numbers(), self.mode))

    def practice(self, program):
        step = "run"
        self.enters, self.choices, self.clicks = [], [], []
        self.shown_after = {}
        self.mode = "*"
        began = time.time()
        since = self.start(program)
        self.log.wait_for(since, lambda t: t.startswith("Válasz"), timeout=15)
        time.sleep(1.0)

        for right in (False, True, True, False, True, True):
            self.answer(right)
        answer = self.window.answer_box().queryText()
        self.answer(False)
        typed = answer.getText(0, -1)
        self.check(step, "a wrong answer stays selected",
                   answer.getNSelections() == 1 and answer.getSelection(0) == (0, len(typed)) and typed,
                   f"text {typed!r}, {answer.getNSelections()} selections")
        self.answer(True)

        # Letters, twice: the message, then back in the answer box.
        for letters in ("abc", "1a"):
            type_text_slowly(letters)
            self.press("Return", pause=2.0)
            self.press("Return", pause=2.0)

        # The score, by its key and by "where am I".
        shown = self.counters()
        for keys, what in ((("F2",), "F2"), (("KP_Enter",), "where am I")):
            t = self.press(*keys, pause=3.0)
            said = [x for w, k, x in self.log.events() if k == "speak" and w >= t]
            numbers = [re.findall(r"(Összes kérdés|Rossz válasz|Jó válasz):? (\d+)", x) for x in said]
            found = [n for group in numbers for label, n in group]
            self.check(step, f"{what}: the three counters as the window shows them", found[:3] == shown,
                       f"window {shown}, Orca said {said}")

        # Division and back, each followed by answers.
        self.mode = ":"
        self.choice(("Tab", "Tab", "Tab", "Tab"), "space", "Osztás.")
        for right in (True, False, True, True):
            self.answer(right)
        # Once the verdict's flash is over: the braille line and "where am I"
        # show what the window shows.
        time.sleep(4.0)
        self.current_on_screen(step, "after a verdict")
        self.mode = "*"
        self.choice(("Tab", "Tab", "Tab", "Tab"), "space", "Szorzás.")
        for right in (True, True, False, True):
            self.answer(right)

        # The tables by arrows: round once forwards, two back.
        self.press("shift+Tab", pause=1.0)
        walk = [self.checked_table()]
        for arrow in ["Down"] * 11 + ["Up"] * 2:
            self.press(arrow, pause=0.8)
            walk.append(self.checked_table())
        order = [f"{n}-{s} szorzótábla" for n, s in zip(range(1, 11), "es es as es ös os es as es es".split())]
        order.append("Véletlen szorzótábla")
        start = order.index(walk[0]) if walk[0] in order else 0
        expected = [order[(start + i) % 11] for i in range(12)] + [order[(start - 1) % 11], order[(start - 2) % 11]]
        self.check(step, "the arrows walk the tables 1 to 10, Véletlen, and round, both ways", walk == expected,
                   f"walked {walk}")
        self.choice((), "Down", order[(start - 1) % 11])

        # A reset.
        self.press("Tab", pause=1.0)   # from the radio to the answer box
        self.choice(("Tab", "Tab", "Tab"), "space", "Nullázva.")

        # Choices by mouse, the keyboard in the answer box: a table, the
        # switch and back, the reset.
        time.sleep(8.0)   # what the reset's key brought is said by now
        for part, confirmation, mode in (
                (lambda: self.part(pyatspi.ROLE_RADIO_BUTTON, "7-es szorzótábla"), "7-es szorzótábla.", "*"),
                (lambda: self.part(pyatspi.ROLE_PUSH_BUTTON, "Átváltás osztásra"), "Osztás.", ":"),
                (lambda: self.part(pyatspi.ROLE_PUSH_BUTTON, "Átváltás szorzásra"), "Szorzás.", "*"),
                (lambda: self.part(pyatspi.ROLE_PUSH_BUTTON, "Számlálók nullázása"), "Nullázva.", "*")):
            self.mode = mode
            t = self.click(part())
            # A click does not cut what is said: heard out first, and the
            # confirmation's 5 s on the braille line over.
            time.sleep(6.0)
            self.clicks.append((t, time.time(), confirmation, self.window.numbers(), self.mode))
            self.current_on_screen(step, f"after {confirmation!r} by mouse")
            time.sleep(6.0)   # "where am I" heard out before the next click
        self.leaving = time.time()

        # Leaving: No to the exit question, No to the close question, then Yes, Yes.
        self.press("Tab", "Tab", "space", pause=2.5)
        self.press("Escape", pause=2.0)
        self.press("Tab", "Tab", "space", pause=2.5)
        self.press("Return", pause=2.5)
        self.press("Escape", pause=2.0)
        self.press("Tab", "Tab", "space", pause=2.5)
        self.press("Return", pause=2.5)
        self.press("Return", pause=0.5)
        try:
            self.program.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        self.check(step, "the program ends after the second Yes", self.program.poll() is not None)
        time.sleep(0.5)
        self.judge_practice(began)

    def part(self, role, name):
        for found in self.window.by_role(role):
            if found.name.startswith(name):
                return found
        raise RuntimeError(f"no {name!r} on the window")

    def click(self, part):
        """A left click in the middle of part as a child's hand gives it: the
        pointer brought there, then the button held down a quarter of a
        second (the desktop's accessibility service looks at the mouse only
        ten times a second when it stands still, and a click shorter than
        that is never told to the screen reader). Returns the time just
        before the button comes up, when the click takes effect."""
        x, y, w, h = part.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        time.sleep(0.3)
        xdotool("mousedown", "1")
        time.sleep(0.25)
        t = time.time()
        xdotool("mouseup", "1")
        return t

    def current_on_screen(self, step, after):
        """The braille line as it was left (a verdict's flash over), and
        "where am I" in the answer box, against the exercise and the
        counters on the window."""
        shown = (self.mode, *(self.window.numbers() or ()))
        counters = self.counters()
        lines = [x for w, k, x in self.log.events() if k == "braille"]
        last = lines[-1] if lines else ""
        self.check(step, f"{after}, the braille line shows the exercise on the window",
                   exercise_in(last) == shown, f"line {last!r}, window {shown}")
        t = self.press("KP_Enter", pause=3.0)
        said = " ".join(x for w, k, x in self.log.events() if k == "speak" and w >= t)
        found = [n for label, n in re.findall(r"(Összes kérdés|Rossz válasz|Jó válasz):? (\d+)", said)]
        self.check(step, f"{after}, where am I says the exercise and the counters on the window",
                   exercise_in(said) == shown and found[:3] == counters,
                   f"said {said!r}; window {shown}, counters {counters}")

    @staticmethod
    def exercise_onset(queue, heard, since, expected):
        """When the first utterance after `since` that says the exercise
        `expected` is heard saying it, or None."""
        for start, end, text, sent in heard:
            if sent >= since and start is not None and exercise_in(text) == expected:
                words = (TIMES if expected[0] == "*" else DIVIDED).search(text)
                before = text[:words.start()].strip()
                at = start + (queue.length(before) if before else 0.0)
                return at if at < end else None
        return None

    def judge_practice(self, began):
        step = "run"
        queue = SpeechQueue()
        events = [e for e in self.log.events() if e[0] >= began]
        heard = queue.play(events)
        said = [x for t, k, x in events if k == "speak"]
        keys = sorted([t for t, _ in self.enters] + [t for t, *_ in self.choices])

        # 1. Each verdict's first word, from Enter, as heard.
        delays, unhurried = [], []
        for t, right in self.enters:
            words = RIGHT if right else WRONG
            at = queue.onset(heard, t, words)
            delays.append(None if at is None else round(at - t, 2))
            # As a child who waits would hear it: no key after Enter's own.
            alone = queue.play([e for e in events if e[1] != "interrupt" or e[0] < t + 0.1])
            at = queue.onset(alone, t, words)
            unhurried.append(None if at is None else round(at - t, 2))
        print(f"verdicts heard after Enter (s): {delays}; with no key after: {unhurried}")
        lost = [d for d in delays if d is None]
        self.check(step, f"every verdict heard before the next key ({len(delays)} answers)", not lost,
                   f"{len(lost)} lost: {delays}")
        known = [d for d in delays if d is not None]
        self.check(step, "verdicts: median within 1.0 s of Enter",
                   known and statistics.median(known) <= 1.0, f"median {known and statistics.median(known)}")
        self.check(step, "verdicts: each within 1.5 s of Enter", known and max(known) <= 1.5,
                   f"slowest {known and max(known)}")

        # After a wrong answer Orca reads the answer and says it is selected,
        # after the verdict (keys as fast as a script's can keep it from that).
        unsaid = []
        for t, right in self.enters:
            after = [x for w, k, x in events if k == "speak" and t <= w < t + 1.5]
            verdict = next((i for i, x in enumerate(after) if x.startswith((RIGHT, WRONG))), None)
            # Orca's own "kijelölve", or the program's "ki van jelölve".
            if not right and (verdict is None or not any(re.search(r"ki( van )?jelölve", x) for x in after[verdict:])):
                unsaid.append(after)
        self.check(step, "a wrong answer is said to be selected, after the verdict", not unsaid, str(unsaid))

        # 2. Braille: each verdict and confirmation on the line as sent, none blank.
        shown = [(t, x) for t, k, x in events if k == "braille"]
        missing = []
        for t, text in ([(t, RIGHT if right else WRONG) for t, right in self.enters]
                        + [(t, c) for t, _, c, *_ in self.choices]):
            if not any(text in x for w, x in shown if t <= w <= t + 3.0):
                missing.append(text)
        self.check(step, "every verdict and confirmation reaches the braille line", not missing,
                   f"{len(missing)} missing: {missing}")
        blank = [w for w, x in shown if not x.strip() and w < self.leaving]
        self.check(step, "the braille line is never blank while practising", not blank,
                   f"blank {len(blank)} times")

        # 3. No role word before what the program says.
        role = [x for x in said if x.startswith("értesítés")]
        ours = [x for x in role if x.startswith((RIGHT, WRONG)) or any(c in x for _, _, c, *_ in self.choices)
                or "kérdés" in x]
        print(f"utterances opening with 'értesítés': {len(role)} of {len(said)}: {role}")
        self.check(step, "no verdict or confirmation opens with the role word 'értesítés'", not ours,
                   f"{len(ours)} of {len(said)} utterances")

        # 4. A change of mode, a reset and a new table: confirmation and the
        # new exercise once each, the confirmation within 1.5 s.
        for t, until, confirmation, numbers, sign in self.choices:
            window = [x for w, k, x in events if k == "speak" and t <= w < until]
            at = queue.onset(heard, t, confirmation)
            print(f"'{confirmation}' heard {'never' if at is None else f'{at - t:.2f} s'} after its key")
            self.check(step, f"'{confirmation}' heard within 1.5 s of its key",
                       at is not None and at - t <= 1.5, f"after {at and round(at - t, 2)} s: {window}")
            times = sum(1 for x in window if numbers and exercise_in(x) == (sign, *numbers))
            self.check(step, f"'{confirmation}': the new exercise said once", times == 1,
                       f"{times} times: {window}")
            # As a child who waits hears it: no key after this one.
            alone = queue.play([e for e in events if e[1] != "interrupt" or e[0] < t + 0.1])
            ex_at = self.exercise_onset(queue, alone, t, (sign, *numbers) if numbers else None)
            print(f"'{confirmation}': its new exercise heard "
                  f"{'never' if ex_at is None else f'{ex_at - t:.2f} s'} after its key, with no key after")
            if "szorzótábla" in confirmation:   # chosen by an arrow
                self.check(step, f"'{confirmation}': its new exercise heard within 2.0 s of the arrow",
                           ex_at is not None and ex_at - t <= 2.0, f"after {ex_at and round(ex_at - t, 2)} s: {window}")
                # The group's name (or the window's, taken for it) is said
                # as the keyboard comes into the group, not with every move.
                again = [x for w, k, x in events
                         if k == "speak" and t <= w < t + 0.5 and x in (GROUP + ".", TITLE + ".")]
                self.check(step, f"'{confirmation}': no group's name said again with the arrow", not again, str(again))

        # After a right answer, the new exercise heard whole, as a child who
        # waits hears it (Orca's echo of Enter first): within 3.0 s of Enter
        # as a rule (a long division takes longer to say).
        whole = []
        for t, right in self.enters:
            if not right:
                continue
            alone = queue.play([e for e in events if e[1] != "interrupt" or e[0] < t + 0.1])
            sign, *numbers = self.shown_after[t]
            end = next((u[1] for u in alone if u[3] >= t and u[0] is not None
                        and exercise_in(u[2]) == (sign, *numbers)), None)
            whole.append(None if end is None else round(end - t, 2))
        print(f"new exercise heard whole after a right answer's Enter (s): {whole}")
        self.check(step, "after a right answer, the new exercise heard whole: median within 3.0 s of Enter",
                   whole and None not in whole and statistics.median(whole) <= 3.0, f"{whole}")

        # A verdict and the exercise fit a braille line of 40 cells.
        cut = []
        for t, right in self.enters:
            lines = [x[:CELLS] for w, x in shown if t <= w <= t + 3.0 and x.startswith((RIGHT, WRONG))]
            if not any(exercise_in(x) == self.shown_after[t] for x in lines):
                cut.append(lines)
        self.check(step, f"every verdict and its exercise fit {CELLS} braille cells", not cut,
                   f"{len(cut)} of {len(self.enters)}: {cut[:3]}")

        # Choices by mouse: the confirmation heard within 1.5 s of the click,
        # and the new exercise with it, once.
        for t, until, confirmation, numbers, sign in self.clicks:
            window = [x for w, k, x in events if k == "speak" and t <= w < until]
            at = queue.onset(heard, t, confirmation)
            expected = (sign, *numbers) if numbers else None
            times = sum(1 for x in window if exercise_in(x) == expected)
            told = next((u for u in heard if u[3] >= t and u[0] is not None and exercise_in(u[2]) == expected), None)
            ex_at = self.exercise_onset(queue, heard, t, expected)
            print(f"mouse '{confirmation}' heard {'never' if at is None else f'{at - t:.2f} s'}, its exercise "
                  f"{'never' if ex_at is None else f'{ex_at - t:.2f} s'} after the click, the exercise said {times} times")
            follows = bool(told) and confirmation in told[2] and told[2].index(confirmation) < told[2].index(
                (TIMES if sign == "*" else DIVIDED).search(told[2]).group(0))
            self.check(step, f"mouse: '{confirmation}' within 1.5 s of the click, the new exercise with it, once",
                       at is not None and at - t <= 1.5 and follows and times == 1, f"{window}")

        # Each box on the braille line: its question or message, not what
        # lies behind it, once it opens.
        for text in ("Számot kell írni, nem betűt!", "Biztosan ki akarsz lépni ?",
                     "Egészen biztos vagy benne, hogy kilépsz ?"):
            opened = [w for w, k, x in events if k == "speak" and text in x]
            if not opened:
                continue
            t = opened[0]
            on_line = [x for w, x in shown if t - 1.0 <= w <= t + 2.0]
            self.check(step, f"box on braille: {text!r}", any(text in x for x in on_line), f"lines {on_line}")

        # Nothing said again and again.
        hint = sum("Ide írd az eredményt" in x for x in said)
        self.check(step, "the hint is said once, at the start", hint <= 1, f"{hint} times")
        close = sum("Egészen biztos vagy benne" in x for x in said)
        self.check(step, "the close question is said once each time it opens", close == 2, f"{close} times")
        print(f"'A kijelölt tartalom törölve.' said {sum('kijelölt tartalom törölve' in x for x in said)} times; "
              f"{len(said)} utterances in the run")

    # ---- Alt+F4 under a window manager ------------------------------------------
    # The window manager takes the key and asks the window to close: the
    # window may be deactivated while it holds the key and activated again
    # after. Each row is a window manager children meet, with its command.
    WINDOW_MANAGERS = (("openbox", ["--sm-disable"], "openbox"),
                       ("kwin_x11", ["--replace"], "kwin-x11"))

    def alt_f4(self, program):
        for name, args, package in self.WINDOW_MANAGERS:
            with self.case.subTest(window_manager=name):
                found = shutil.which(name)
                if not found:
                    self.case.skipTest(f"{name} is not installed ({package})")
                self.alt_f4_under([found, *args], name, program)

    def alt_f4_under(self, command, name, program):
        step = f"alt+f4, {name}"
        wm = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.check(step, "the window manager manages the screen", self.managed(wm))
            since = self.start(program)
            said = self.log.wait_for(since, lambda t: t.startswith("Válasz"), timeout=15)
            self.check(step, "the exercise is spoken at start", said)
            time.sleep(2.0)
            since = self.log.mark()
            key("alt+F4")
            time.sleep(5.0)   # all Orca says of the box by now
            said = self.log.spoken()[since:]
            close = sum("Egészen biztos vagy benne" in x for x in said)
            print(f"Alt+F4 under {name}: the close question said {close} times: {said}")
            if not close and not any(d.getState().contains(pyatspi.STATE_SHOWING)
                                     for d in self.window.by_role(pyatspi.ROLE_DIALOG)):
                # Some window managers take their keys through a service of
                # the desktop session (KWin 6: kglobalaccel), absent here.
                self.case.skipTest(f"{name} did not ask the window to close on Alt+F4 (no close question opened)")
            self.check(step, "the close question is said once", close == 1, f"{close} times: {said}")
            key("Escape")
            time.sleep(1.0)
            self.check(step, "No keeps the program", self.program.poll() is None)
        finally:
            self.finish()
            wm.terminate()
            try:
                wm.wait(timeout=5)
            except subprocess.TimeoutExpired:
                wm.kill()
                wm.wait(timeout=5)

    @staticmethod
    def managed(wm, timeout=15.0):
        """Whether the window manager says on the root window that it
        manages the screen, within the timeout, and still runs."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and wm.poll() is None:
            try:
                root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                                      text=True, timeout=5).stdout
            except subprocess.TimeoutExpired:
                root = ""
            if "window id" in root:
                time.sleep(0.5)   # its own start-up settled
                return wm.poll() is None
            time.sleep(0.2)
        return False

    def finish(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait(timeout=10)
        keep = os.environ.get("VINDOKA_KEEP_ORCA_LOG")
        if keep:   # for reading the whole log afterwards, times and all
            shutil.copyfile(self.log.path, keep)
        print("\nWhat Orca spoke:")
        for text in self.log.spoken():
            print("  " + text)
        failed = [r for r in self.results if not r[2]]
        print(f"\n{len(self.results) - len(failed)} checks passed, {len(failed)} failed, with Orca {ORCA_VERSION}")
        for step in sorted({str(r[0]) for r in failed}):
            print(f"  failed in step {step}")


class SpeechQueue:
    """When each utterance Orca sent is heard. speech-dispatcher plays Orca's
    utterances one after another; an interruption (Orca's "Interrupting
    presentation", at each key) cuts the one playing and drops those
    waiting. An utterance lasts what espeak-ng takes to say it in Hungarian
    at Orca's default rate, trailing pause included; the synthesiser's own
    start-up time is not counted."""

    ESPEAK = shutil.which("espeak-ng")

    def __init__(self):
        self.lengths = {}

    def length(self, text):
        if text not in self.lengths:
            wav = subprocess.run([self.ESPEAK, "-v", "hu", "-s", "176", "--stdout", text],
                                 capture_output=True, check=True, timeout=20).stdout
            self.lengths[text] = max(0, len(wav) - 44) / (2 * 22050)   # 16-bit mono, 22.05 kHz
        return self.lengths[text]

    def play(self, events):
        """Every utterance as heard: a list of [start, end, text, sent], end
        cut short by an interruption, start and end None for one dropped."""
        heard = []
        for t, kind, text in events:
            if kind == "interrupt":
                for u in heard:
                    if u[0] is not None and u[0] >= t:
                        u[0] = u[1] = None   # dropped unheard
                    elif u[1] is not None:
                        u[1] = min(u[1], t)
            elif kind == "speak":
                start = max([t] + [u[1] for u in heard if u[1] is not None])
                heard.append([start, start + self.length(text), text, t])
        return heard

    def onset(self, heard, since, words):
        """When the first utterance after `since` that says `words` is heard
        saying them: the start of its words, or None where it was cut before
        them or never sent."""
        for start, end, text, sent in heard:
            if sent >= since and words in text:
                if start is None:
                    return None
                before = text[:text.index(words)].strip()
                at = start + (self.length(before) if before else 0.0)
                return at if at < end else None
        return None


class ScreenReaderTest(unittest.TestCase):
    """The two runs of one Orca session, in this order; each check is a
    subtest (Session.check)."""

    program = None
    session = None

    @classmethod
    def setUpClass(cls):
        cls.session = Session()

    @classmethod
    def tearDownClass(cls):
        cls.session.finish()

    def test_1_keys(self):
        """Start, answers, the Tab round, a radio, the switch, the boxes, leaving."""
        self.session.case = self
        self.session.run(self.program)

    def test_2_practice(self):
        """A whole practice run at a child's pace, judged by ear."""
        self.session.case = self
        self.session.practice(self.program)

    def test_3_alt_f4(self):
        """The close question from Alt+F4, under each window manager."""
        self.session.case = self
        self.session.alt_f4(self.program)


def main():
    if not XDOTOOL:
        print("tst_screenreader.py: skipped: xdotool is not installed (xdotool)")
        return 77
    ScreenReaderTest.program = sys.argv[1]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(ScreenReaderTest)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
