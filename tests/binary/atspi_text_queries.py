#!/usr/bin/env python3
"""Every text query that a screen reader makes of an edit, over a real AT-SPI
bus: every edit of the window, every boundary kind, at, before and after
every offset (the end and offsets outside the text included). Each query must
answer within QUERY_LIMIT seconds, and with the piece that the edit's text,
split by hand below, gives.

    atspi_text_queries.py QUELBRINER

The program runs in the session of check_atspi.py (Xvfb, a D-Bus session with
the AT-SPI bus and registry). The queries are asked by a child process of
this script, which says each query before it asks it and then its answer: a
query that hangs the program leaves the child waiting, and this script names
the query, fails and ends everything, instead of waiting with it.
"""

import json
import os
import subprocess
import sys
from pathlib import Path

import check_atspi  # re-runs this script under /usr/bin/python3 where gi lives

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, read_line, time_left, wait_for  # noqa: E402
from window_layout import TAB_STOPS, TEXT  # noqa: E402

RUN_BUDGET = 150.0  # seconds; CTest's own timeout lies above it
QUERY_LIMIT = 5.0  # far above a sound answer's time, even on a loaded machine

# The colours set before the queries, through the scroll bars' value: the
# foreground's red 30 and the background's green 5.
SETTINGS = [("Rot Vordergrund", 30), ("Grün Hintergrund", 5)]

# Each edit's text after SETTINGS, split into its words: runs of letters and
# digits, every other character a word of its own. A character is one code
# unit here; sentence and line are the whole text.
EDITS = {
    "Rot Vordergrund Wert": ["30"],
    "Grün Vordergrund Wert": ["0"],
    "Blau Vordergrund Wert": ["0"],
    "Vordergrund rgb": ["rgb", "(", "30", ",", "0", ",", "0", ")", ";"],
    "Vordergrund hex": ["#", "1E0000", ";"],
    "Rot Hintergrund Wert": ["255"],
    "Grün Hintergrund Wert": ["5"],
    "Blau Hintergrund Wert": ["255"],
    "Hintergrund rgb": ["rgb", "(", "255", ",", "5", ",", "255", ")", ";"],
    "Hintergrund hex": ["#", "FF05FF", ";"],
}

# The AT-SPI boundary kinds, and which pieces each one walks.
KINDS = [("char", "CHAR"), ("word", "WORD_START"), ("word", "WORD_END"),
         ("whole", "SENTENCE_START"), ("whole", "SENTENCE_END"),
         ("whole", "LINE_START"), ("whole", "LINE_END")]
WHERE = ("at", "before", "after")


def expected(pieces, characters, where, offset):
    """The answer from the pieces, which tile the text: (text, start, end).
    At the end of the text it is the last piece, except for characters,
    which have none there; where there is no piece, the empty one at the
    start or the end; outside the text, the empty one at -1."""
    text = "".join(pieces)
    if offset < 0 or offset > len(text):
        return ("", -1, -1)
    starts, at = [sum(len(p) for p in pieces[:i]) for i in range(len(pieces))], len(pieces)
    for index, start in enumerate(starts):
        if start <= offset < start + len(pieces[index]):
            at = index
    if offset == len(text) and not characters and pieces:
        at = len(pieces) - 1
    wanted = {"at": at, "before": at - 1, "after": at + 1}[where]
    if wanted < 0:
        return ("", 0, 0)
    if wanted >= len(pieces):
        return ("", len(text), len(text))
    return (pieces[wanted], starts[wanted], starts[wanted] + len(pieces[wanted]))


def questions():
    """Every query, in the order the child asks them."""
    for name, words in EDITS.items():
        text = "".join(words)
        for kind, boundary in KINDS:
            for where in WHERE:
                for offset in range(-1, len(text) + 2):
                    yield name, kind, boundary, where, offset


def pieces_of(name, kind):
    words = EDITS[name]
    text = "".join(words)
    return {"char": list(text), "word": words, "whole": [text] if text else []}[kind]


def ask(pid):
    """The child: finds the program's edits and asks every question, each
    said on a line of its own before it is asked and answered on the next."""
    from gi.repository import Atspi
    import pyatspi
    check_atspi.pyatspi = pyatspi
    from gi.repository import GLib
    check_atspi.GLib = GLib
    # libatspi's own limit would end a slow answer early; the parent keeps
    # the time.
    Atspi.set_timeout(int(QUERY_LIMIT * 4000), int(QUERY_LIMIT * 4000))
    window = check_atspi.find_window(check_atspi.find_application(pid))
    nodes = {}
    for node in check_atspi.walk(window):
        if node.name in EDITS:
            nodes[node.name] = node.queryText()
    calls = {"at": "getTextAtOffset", "before": "getTextBeforeOffset",
             "after": "getTextAfterOffset"}
    for name, kind, boundary, where, offset in questions():
        print(json.dumps(["ask", name, boundary, where, offset]), flush=True)
        text = nodes[name]
        answer = getattr(text, calls[where])(offset, getattr(pyatspi, "TEXT_BOUNDARY_" + boundary))
        print(json.dumps(["answer", answer[0], answer[1], answer[2]]), flush=True)


def check(x, program_pid):
    import pyatspi
    from gi.repository import GLib
    check_atspi.pyatspi, check_atspi.GLib = pyatspi, GLib
    window = check_atspi.find_window(check_atspi.find_application(program_pid))
    for name, value in SETTINGS:
        check_atspi.find_named(window, name).queryValue().currentValue = value
    texts = {name: check_atspi.find_named(window, name) for name in EDITS}
    for name, words in EDITS.items():
        wait_for("the text of %r" % name, lambda: check_atspi.edit_text(texts[name]),
                 accept=lambda seen: seen == "".join(words), expected=repr("".join(words)))
    edits = [name for _, name, role, _ in TAB_STOPS if role == TEXT]
    if sorted(edits) != sorted(EDITS):
        raise Failure("the window's edits", sorted(edits), sorted(EDITS))
    print("ok: the ten edits hold their texts: %s" % ", ".join(
        "".join(w) for w in EDITS.values()))

    child = x.spawn([sys.executable, os.path.abspath(__file__), "--ask", str(program_pid)],
                    env=x.environment(), log="asking child", stdout=subprocess.PIPE)
    count, wrong = 0, []
    for name, kind, boundary, where, offset in questions():
        query = "%s: %s %s offset %d" % (name, boundary, where, offset)
        said = json.loads(read_line(child.stdout, "the child's next query", 30))
        if said != ["ask", name, boundary, where, offset]:
            raise Failure("the child's next query", query, said)
        line = read_line(child.stdout, "the answer to %s" % query, QUERY_LIMIT)
        _, text, start, end = json.loads(line)
        want = expected(pieces_of(name, kind), kind == "char", where, offset)
        if (text, start, end) != want:
            # The rest is asked still: a hang further on tells more.
            wrong.append("%s: expected %r, seen %r" % (query, want, (text, start, end)))
        count += 1
    child.wait(timeout=time_left())
    if child.returncode != 0:
        raise Failure("the asking child", "exit code 0", child.returncode)
    if wrong:
        raise Failure("%d of %d answers are wrong:\n  %s"
                      % (len(wrong), count, "\n  ".join(wrong)))
    print("ok: %d queries, each answered within %.0f s with its piece" % (count, QUERY_LIMIT))


def queries(program):
    harness.run_budget(RUN_BUDGET)
    with check_atspi.AtspiSession() as x:
        check_atspi.start_checked(x, program, check)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--ask":
        ask(int(sys.argv[2]))
        return 0
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    return harness.main(queries, os.path.abspath(sys.argv[1]))


if __name__ == "__main__":
    sys.exit(main())
