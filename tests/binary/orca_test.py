#!/usr/bin/env python3
"""quelbriner as a blind user hears it: Debian's Orca screen reader on a real
AT-SPI bus, the window worked with keys alone, and what Orca speaks checked
against a table.

    orca_test.py QUELBRINER

The session is a private Xvfb with openbox, a D-Bus session bus with the
AT-SPI bus and registry (as in check_atspi.py), speech-dispatcher with an
output module of the test's own that has espeak-ng write its sound to a file
(there is no sound card), and Orca itself, started through orca_logged.py,
whose debug log holds every "SPEECH OUTPUT:" line: that is what is heard.
Keys go in through xdotool. Every wait for what Orca says is bounded; the
whole run gives up after RUN_BUDGET seconds, and whatever it started is
ended on every way out.
"""

import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import check_atspi  # re-runs this script under /usr/bin/python3 where gi lives

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, wait_for  # noqa: E402
from window_layout import CAPTION, PREVIEW_NAME, TAB_STOPS, TEXT  # noqa: E402

RUN_BUDGET = 400.0  # seconds; CTest's own timeout lies above it
SPOKEN_LIMIT = 20.0  # seconds that Orca may take to say something, under load
ANSWER_LIMIT = 5.0  # seconds that the program may take to answer over AT-SPI

HERE = Path(__file__).resolve().parent
ORCA = HERE / "orca_logged.py"
# orca_logged.py's exit code where Orca cannot start by itself either, and
# this test's where it then does not run (CTest's SKIP_RETURN_CODE).
ORCA_CANNOT_START = 3
SKIPPED = 77


class OrcaCannotStart(Exception):
    """The distribution's own Orca does not start: nothing to test with."""


def orca_version():
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "orca"], capture_output=True,
                          text=True)
    return done.stdout if done.returncode == 0 else "(not a package)"

# Orca's defaults, but that a typed character is spoken as it comes in.
ORCA_SETTINGS = {"enableEchoByCharacter": True}

SPEECHD_CONF = """\
AddModule "espeak-file" "sd_generic" "espeak-file.conf"
DefaultModule espeak-file
DefaultLanguage "de"
AudioOutputMethod "alsa"
AudioALSADevice "null"
"""
# espeak-ng speaks every message into a file, so no sound card is needed and
# nothing waits for one.
ESPEAK_FILE_CONF = """\
GenericExecuteSynth "printf %%s \\'$DATA\\' | espeak-ng -v $VOICE -q --stdin -w %s"
GenericLanguage "de" "de" "utf-8"
GenericLanguage "en" "en" "utf-8"
AddVoice "de" "MALE1" "de"
AddVoice "en" "MALE1" "en"
DefaultVoice "de"
"""

# The utterance, then the voice's name when it is not the default one, then
# the voice's settings.
SPEECH_LINE = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\S+)? ?(?:\[?\{|$)")


class OrcaSession(check_atspi.AtspiSession):
    """The AT-SPI session under openbox, with speech-dispatcher and Orca."""

    def __init__(self):
        super().__init__(rules="")

    def begin(self):
        super().begin()
        conf = os.path.join(self.work, "speechd")
        os.makedirs(os.path.join(conf, "modules"))
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        with open(os.path.join(conf, "modules", "espeak-file.conf"), "w") as f:
            f.write(ESPEAK_FILE_CONF % os.path.join(self.work, "speech.wav"))
        socket = os.path.join(self.work, "speechd.sock")
        self.spawn(["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", conf,
                    "--communication-method", "unix_socket", "--socket-path", socket,
                    "--log-dir", self.work], env=self.env, log="speech-dispatcher")
        wait_for("speech-dispatcher's socket", lambda: os.path.exists(socket))
        self.env["SPEECHD_ADDRESS"] = "unix_socket:" + socket

        self.debug_log = os.path.join(self.work, "orca-debug.log")
        prefs = os.path.join(self.work, "orca-prefs")
        os.makedirs(prefs)
        self.orca = self.spawn(["/usr/bin/python3", str(ORCA), self.debug_log, prefs,
                                json.dumps(ORCA_SETTINGS)],
                               env=dict(self.env, LANG="C.UTF-8", LANGUAGE="C"), log="orca")
        self.read_from = 0
        self.heard("Orca to start", lambda said: said_one(said, "Screen reader on"))
        print("ok: Orca is running and speaking")

    def speech(self):
        """What Orca has spoken since the last mark, one entry per utterance."""
        if self.orca.poll() == ORCA_CANNOT_START:
            said = self.log("orca").strip().splitlines()
            raise OrcaCannotStart("Debian's Orca %s cannot start here: %s" % (
                orca_version(), said[-1] if said else "no word why"))
        if self.orca.poll() is not None:
            raise Failure("orca", "running", "ended with exit code %d" % self.orca.returncode)
        return [m.group(1) for line in self.log_since_mark().splitlines()
                for m in [SPEECH_LINE.search(line)] if m]

    def log_since_mark(self):
        try:
            with open(self.debug_log, "rb") as f:
                f.seek(self.read_from)
                return f.read().decode("utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def mark(self):
        """From now on speech() gives only what comes after this point."""
        self.read_from = os.path.getsize(self.debug_log) if os.path.exists(self.debug_log) else 0

    def handled(self, key):
        """Waits until Orca has handled the release of `key` (its last key
        for a combination, "ctrl+a") since the mark."""
        # Orca 51 writes the key's name without a space before it.
        done = re.compile(r"\^\^\^\^\^ PROCESS ATSPI_KEY_RELEASED_EVENT: ?'%s'"
                          % re.escape(key.split("+")[-1]))
        wait_for("Orca to handle %s" % key, self.log_since_mark,
                 accept=lambda text: done.search(text) is not None,
                 limit=SPOKEN_LIMIT, show=lambda text: repr(text[-300:]))

    def heard(self, what, accept, limit=SPOKEN_LIMIT, expected=None):
        """Waits until what Orca has spoken since the mark satisfies
        `accept`; gives it."""
        return wait_for(what, self.speech, accept=accept, limit=limit, expected=expected,
                        show=lambda said: repr(said[-12:]))


def said_as(utterance, wanted):
    """Whether Orca's utterance is `wanted`: the same but for a closing full
    stop, or `wanted` followed by more words (Orca 48 adds the scroll bar's
    percentage, "scroll bar 0 0 percent"). A tuple of alternatives is
    matched exactly, a list of alternatives each as a single one."""
    said = utterance.strip().rstrip(".").strip()
    if isinstance(wanted, tuple):
        return said in wanted
    if isinstance(wanted, list):
        return any(said_as(utterance, one) for one in wanted)
    return said == wanted or said.startswith(wanted + " ")


def said_one(said, wanted):
    return any(said_as(u, wanted) for u in said)


def stop_speech(name, role, value=None):
    """What Orca says first of a tab stop when the focus comes to it."""
    if role == TEXT:
        return "%s text" % name
    # Orca 51 says which way the bar lies.
    return ["%s scroll bar %d" % (name, value), "%s vertical scroll bar %d" % (name, value)]


def group_of(control):
    """What Orca says of the group that holds a tab stop."""
    foreground = control.endswith("V") or control.startswith("txtVordergrund")
    group = "Vordergrund" if foreground else "Hintergrund"
    return (group + " panel", group)  # Orca 43 names the role, Orca 48 not


def check_stops(x, forward, values):
    """Walks the 16 stops from the first, with Tab or with Shift+Tab, back to
    the first: each is spoken with its name, role and description, and a
    group that the focus enters is named before it."""
    key = "Tab" if forward else "shift+Tab"
    order = [control for control, _, _, _ in TAB_STOPS]
    walk = order[1:] + order[:1] if forward else order[::-1]
    stops = {control: (name, role, description) for control, name, role, description in TAB_STOPS}
    previous = order[0]
    for control in walk:
        name, role, description = stops[control]
        wanted = [stop_speech(name, role, values.get(control)), description]
        if group_of(control) != group_of(previous):
            wanted.insert(0, group_of(control))
        x.mark()
        x.keys(key)
        x.heard("%s to %s" % (key, control), lambda said: contains_in_order(said, wanted),
                expected=wanted)
        previous = control
    print("ok: %s walks the 16 stops, each spoken with its name, role and description, "
          "back to the first" % key)


def contains_in_order(said, wanted):
    at = 0
    for utterance in said:
        if at < len(wanted) and said_as(utterance, wanted[at]):
            at += 1
    return at == len(wanted)


def heard_one(x, what, utterance):
    x.heard(what, lambda said: said_one(said, utterance), expected=repr(utterance))


def check(x, pid):
    # Orca 51 names the window's role no more.
    title = ("%s frame" % CAPTION, CAPTION)
    x.heard("the title", lambda said: said_one(said, title), expected=title)
    first = stop_speech(TAB_STOPS[0][1], TAB_STOPS[0][2], 0)
    x.heard("the first stop", lambda said: said_one(said, first), expected=first)
    print("ok: the title is spoken, then the first stop: %r" % first)

    window = check_atspi.find_window(check_atspi.find_application(pid))
    nodes = {control: check_atspi.find_named(window, name) for control, name, _, _ in TAB_STOPS}

    def holds(control):
        """The edit's text, asked of the program with a time limit."""
        return check_atspi.edit_text(nodes[control])

    order = [control for control, _, _, _ in TAB_STOPS]
    values = {"sbRotV": 0, "sbGruenV": 0, "sbBlauV": 0,
              "sbRotH": 255, "sbGruenH": 255, "sbBlauH": 255}
    check_stops(x, True, values)
    check_stops(x, False, values)

    # The first stop again: a step, Home and End, each spoken as the value.
    for key, value in (("Down", "1"), ("End", "255"), ("Home", "0")):
        x.mark()
        x.keys(key)
        heard_one(x, "%s on the scroll bar" % key, value)
    print("ok: Down, End and Home on the scroll bar are spoken as 1, 255 and 0")

    # To the red edit: a typed value that is taken, echoed key by key.
    for control in order[1:order.index("txtRotV") + 1]:
        name, role, description = stop_of(control)
        x.mark()
        x.keys("Tab")
        heard_one(x, "Tab to %s" % control, stop_speech(name, role, values.get(control)))
    type_keys(x, SELECT_ALL, over_selection("2"), ("5", ("5",)))
    expect_text(holds, "txtRotV", "25")
    if any("notification" in u for u in x.speech()):
        raise Failure("25 typed", "no notification", x.speech())
    print("ok: 25 typed into the red edit is echoed and taken, with no notification")

    # A refused value: the edit holds what it held, and says so at once:
    # with Qt 6.8 as an announcement, before as a notification.
    refusals = [((over_selection("3"), ("0", ("0",)), ("0", None)), "30"),
                ((over_selection("BackSpace"),), "30")]
    for keys, holds_now in refusals:
        type_keys(x, SELECT_ALL, *keys)
        expect_text(holds, "txtRotV", holds_now)
        told = [holds_now, "notification %s" % holds_now]
        x.heard("the refusal after %s" % " ".join(k for k, _ in keys),
                lambda said: said_one(said, tuple(told)), expected=told)
    print("ok: 300 typed, and the text deleted, are refused, and each time the edit's 30 is "
          "spoken at once")
    x.mark()
    x.keys("KP_Enter")
    x.heard("where am I after the refusal",
            lambda said: any(re.search(r"(^|\s)30(\.|\s|$)", u) for u in said),
            expected="the text 30")
    print("ok: asked where it is, Orca says that the red edit holds 30")

    # Home, End, Left and Right in every edit, the program answering after
    # each; the walk starts at the red edit.
    edits = [control for control, _, role, _ in TAB_STOPS if role == TEXT]
    at = order.index("txtRotV")
    for control in edits:
        while order[at] != control:
            x.mark()
            x.keys("Tab")
            at = (at + 1) % len(order)
            name, role = TAB_STOPS[at][1], TAB_STOPS[at][2]
            x.heard("Tab to %s" % order[at],
                    lambda said: said_one(said, stop_speech(name, role, values.get(order[at]))),
                    expected=name)
        text = holds(control)
        for key in ("Home", "End", "Left", "Right"):
            x.mark()
            x.keys(key)
            x.handled(key)
            if holds(control) != text:
                raise Failure("%s after %s" % (control, key), repr(text), repr(holds(control)))
    print("ok: Home, End, Left and Right in all %d edits, and the program answers after each"
          % len(edits))

    # The preview, by flat review: its last line.
    # Orca 51 says "blank" of a line that only a named zone without text
    # makes, and shows the zone's name on its braille line alone (after it,
    # "$l" marks the line's end).
    x.mark()
    x.keys("Insert+KP_Page_Up")
    braille = re.compile(r"BRAILLE LINE:  '%s( \$l)?'" % re.escape(PREVIEW_NAME))
    wait_for("the flat review's last line", lambda: (x.speech(), x.log_since_mark()),
             accept=lambda seen: said_one(seen[0], PREVIEW_NAME)
             or ("blank" in seen[0] and braille.search(seen[1]) is not None),
             expected="%r spoken, or shown in braille where Orca says blank" % PREVIEW_NAME,
             show=lambda seen: repr(seen[0][-12:]), limit=SPOKEN_LIMIT)
    print("ok: flat review's last line is the preview: %r" % PREVIEW_NAME)


def stop_of(control):
    return next((n, r, d) for c, n, r, d in TAB_STOPS if c == control)


def type_keys(x, *keys):
    """Presses each (key, echoes) in turn once Orca has handled the one
    before, and waits until Orca has said one of its echoes, where given."""
    for key, echoes in keys:
        x.mark()
        x.keys(key)
        x.handled(key)
        if echoes:
            x.heard("the echo of %s" % key, lambda said: any(said_one(said, e) for e in echoes),
                    expected=echoes)


# Selecting the whole text (which may be selected already, and then nothing
# is said), and the first key that replaces the selection: what Orca says of
# that depends on the order in which its events come.
SELECT_ALL = ("ctrl+a", None)


def over_selection(key):
    # Orca 43 echoes a key by its X name ("BackSpace"), Orca 48 in lower case.
    return (key, ("Selection deleted", "Text unselected", key, key.lower()))


def expect_text(holds, control, text):
    wait_for("the text of %s" % control, lambda: holds(control), accept=lambda t: t == text,
             expected=repr(text))


def orca(program):
    harness.run_budget(RUN_BUDGET)
    for tool in ("Xvfb", "openbox", "xdotool", "dbus-daemon", "speech-dispatcher", "espeak-ng",
                 check_atspi.LAUNCHER, check_atspi.REGISTRYD):
        if shutil.which(tool) is None:
            raise Failure("%s is missing" % tool)
    with OrcaSession() as x:
        x.mark()
        app = x.start_asked(program)
        from gi.repository import GLib
        import pyatspi
        check_atspi.pyatspi, check_atspi.GLib = pyatspi, GLib
        from gi.repository import Atspi
        # A program that has stopped answering fails the question after
        # ANSWER_LIMIT seconds.
        Atspi.set_timeout(int(ANSWER_LIMIT * 1000), int(ANSWER_LIMIT * 1000))
        try:
            check(x, app.pid)
        except GLib.Error as error:
            raise Failure("AT-SPI: %s" % error.message) from None


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        return harness.main(orca, os.path.abspath(sys.argv[1]))
    except OrcaCannotStart as reason:
        print("SKIPPED: %s" % reason)
        return SKIPPED


if __name__ == "__main__":
    sys.exit(main())
