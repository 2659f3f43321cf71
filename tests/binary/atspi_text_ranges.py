#!/usr/bin/env python3
"""What a screen reader reads of a stretch of an edit's text, and what a
screen magnifier learns of where its characters are, over a real AT-SPI bus:

- every edit's text from every start to every end (-1 and one past the end
  included), against the text that the test set or typed;
- the selection set from every start to every end, read back;
- each character's box on the screen: inside the edit's text area, where
  the layout table and the window's place on the screen put the edit; the
  boxes from left to right, one after the other, each over its character's
  ink in a picture of the screen, and nothing of the text's ink outside
  them; the same boxes in the window's coordinates, and the box of every
  stretch covering those of its characters;
- after each move of the caret by keys (Home, then Right to the end), the
  caret where the keys put it, and the box of the character after it the
  one read before;
- a stretch of a channel's text deleted, and a text inserted, at an offset
  past its first character: the edit and its scroll bar follow (the
  notations with it, in the second reading); a notation, read-only, stays
  as it is.

    atspi_text_ranges.py QUELBRINER

The program runs in the session of check_atspi.py (Xvfb, a D-Bus session with
the AT-SPI bus and registry), with no window manager: the script gives the
window the input focus itself. The texts are read twice: after the colours
are set through the scroll bars' values, and after a value is edited
through AT-SPI and another typed.
"""

import sys
from pathlib import Path

import check_atspi  # re-runs this script under /usr/bin/python3 where gi lives

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, expect, wait_for  # noqa: E402
from window_layout import SCROLL_BAR, TAB_STOPS, TEXT, on_screen, place  # noqa: E402

RUN_BUDGET = 100.0  # seconds; CTest's own timeout lies above it

# The colours set through the scroll bars' values before the first reading,
# and the value typed into an edit before the second.
SETTINGS = {"sbRotV": 30, "sbBlauV": 200, "sbGruenH": 5}
TYPED = ("txtBlauH", "17")
# Edits of a stretch of a channel's text through AT-SPI, as a screen reader
# makes them: the text deleted from a start to an end, or inserted at an
# offset; and the same asked of a notation, which is read-only.
EDITED = ("txtRotH", [("delete", 1, 2), ("insert", 2, "0")])
READ_ONLY = "txtHintergrund"

CHANNELS = {"V": ("sbRotV", "sbGruenV", "sbBlauV"), "H": ("sbRotH", "sbGruenH", "sbBlauH")}
START = {"V": (0, 0, 0), "H": (255, 255, 255)}
EDIT_OF = {"sbRotV": "txtRotV", "sbGruenV": "txtGruenV", "sbBlauV": "txtBlauV",
           "sbRotH": "txtRotH", "sbGruenH": "txtGruenH", "sbBlauH": "txtBlauH"}
NOTATIONS = {"V": ("txtVordergrund", "txtVordergrundHex"),
             "H": ("txtHintergrund", "txtHintergrundHex")}

EDITS = [control for control, _, role, _ in TAB_STOPS if role == TEXT]
NAME = {control: name for control, name, _, _ in TAB_STOPS}

EDGE = 2        # the sunken edge around an edit's text area, in pixels
INK = 96        # how far from the edit's background a pixel of text lies
SLACK = 1       # a glyph's anti-aliased edge may reach this far past its box

SCREEN_COORDS, WINDOW_COORDS = 0, 1  # AT-SPI's coordinate types


def texts_of(values):
    """Every edit's text for the channel values, as the test writes them."""
    texts = {}
    for group, scroll_bars in CHANNELS.items():
        rgb = tuple(values[s] for s in scroll_bars)
        for scroll_bar, value in zip(scroll_bars, rgb):
            texts[EDIT_OF[scroll_bar]] = "%d" % value
        texts[NOTATIONS[group][0]] = "rgb(%d,%d,%d);" % rgb
        texts[NOTATIONS[group][1]] = "#%02X%02X%02X;" % rgb
    return texts


def stretch(text, start, end):
    """The text from start up to end, as a screen reader is answered: -1 as
    the end is the text's end, offsets outside the text are clamped to it,
    and an end before the start gives nothing."""
    size = len(text)
    end = size if end == -1 else end
    start, end = min(max(start, 0), size), min(max(end, 0), size)
    return text[start:end] if start < end else ""


def union(boxes):
    left = min(b[0] for b in boxes)
    top = min(b[1] for b in boxes)
    right = max(b[0] + b[2] for b in boxes)
    bottom = max(b[1] + b[3] for b in boxes)
    return (left, top, right - left, bottom - top)


def text_area(control, origin):
    left, top, width, height = on_screen(place(control), origin)
    return (left + EDGE, top + EDGE, width - 2 * EDGE, height - 2 * EDGE)


def ink_columns(x, area):
    """The screen's columns in an edit's text area that hold some of its
    text: pixels far from the background, which is the area's first
    column (the text keeps a margin)."""
    rows = x.pixels(*area)
    background = rows[len(rows) // 2][0]
    far = lambda p: sum(abs(a - b) for a, b in zip(p, background)) > INK  # noqa: E731
    return frozenset(area[0] + column for column in range(area[2])
                     if any(far(row[column]) for row in rows))


def settled_ink(x, area, what):
    """The text's ink once two pictures in a row agree: the edit has been
    painted with its text."""
    last = [None]

    def read():
        previous, last[0] = last[0], ink_columns(x, area)
        return last[0] if last[0] == previous else None

    return wait_for("the text of %s painted" % what, read, accept=bool)


def extents(text_node, offset, coords=SCREEN_COORDS):
    box = text_node.getCharacterExtents(offset, coords)
    return tuple(box)


def check_boxes(control, text, boxes, area, ink):
    """Each character's box in the edit's text area, the boxes in order one
    after the other, each over its glyph and the text's ink inside them."""
    what = "%r (%r)" % (NAME[control], text)
    for offset, (left, top, width, height) in enumerate(boxes):
        if width <= 0 or height <= 0:
            raise Failure("%s: the box of character %d" % (what, offset), "a size",
                          repr(boxes[offset]))
        if not (area[0] <= left and left + width <= area[0] + area[2]
                and area[1] <= top and top + height <= area[1] + area[3]):
            raise Failure("%s: the box of character %d %r" % (what, offset, text[offset]),
                          "inside the text area %r" % (area,), repr(boxes[offset]))
        if not any(left <= column < left + width for column in ink):
            raise Failure("%s: the box of character %d %r" % (what, offset, text[offset]),
                          "over some of its ink (columns %d to %d)" % (min(ink), max(ink)),
                          repr(boxes[offset]))
    for offset in range(1, len(boxes)):
        before, box = boxes[offset - 1], boxes[offset]
        if box[0] != before[0] + before[2] or box[1::2] != before[1::2]:
            raise Failure("%s: the boxes of characters %d and %d" % (what, offset - 1, offset),
                          "side by side, left to right, on one line",
                          "%r, %r" % (before, box))
    left, right = boxes[0][0] - SLACK, boxes[-1][0] + boxes[-1][2] + SLACK
    outside = sorted(c for c in ink if not left <= c < right)
    if outside:
        raise Failure("%s: the text's ink" % what, "within columns %d to %d" % (left, right - 1),
                      "also in columns %r" % outside)


def check_edit(x, control, node, text, origin):
    text_node = check_atspi.fresh(node).queryText()
    size = len(text)
    seen = text_node.getText(0, -1)
    expect("the text of %r" % NAME[control], text, seen)
    wrong = []
    for start in range(-1, size + 2):
        for end in range(-1, size + 2):
            got, want = text_node.getText(start, end), stretch(text, start, end)
            if got != want:
                wrong.append("getText(%d, %d): expected %r, seen %r" % (start, end, want, got))
    for start in range(size + 1):
        for end in range(start + 1, size + 1):
            text_node.setSelection(0, start, end)
            got = tuple(text_node.getSelection(0)), text_node.getNSelections()
            if got != ((start, end), 1):
                wrong.append("setSelection(0, %d, %d): read back %r, %d selection(s)"
                             % (start, end, got[0], got[1]))
    text_node.removeSelection(0)
    if text_node.getNSelections() != 0:
        wrong.append("removeSelection(0): %d selection(s) left" % text_node.getNSelections())
    if wrong:
        raise Failure("%r (%r): %d stretches wrong:\n  %s"
                      % (NAME[control], text, len(wrong), "\n  ".join(wrong)))

    area = text_area(control, origin)
    ink = settled_ink(x, area, repr(NAME[control]))
    boxes = [extents(text_node, offset) for offset in range(size)]
    check_boxes(control, text, boxes, area, ink)
    for offset, box in enumerate(boxes):
        in_window = extents(text_node, offset, WINDOW_COORDS)
        expect("%r: the box of character %d in the window's coordinates" % (NAME[control], offset),
               (box[0] - origin[0], box[1] - origin[1]) + box[2:], in_window)
    for start in range(size):
        for end in range(start + 1, size + 1):
            got = tuple(text_node.getRangeExtents(start, end, SCREEN_COORDS))
            # Qt's bridge also takes in the character at the end offset.
            allowed = {union(boxes[start:end]), union(boxes[start:end + 1])}
            if got not in allowed:
                wrong.append("getRangeExtents(%d, %d): expected one of %r, seen %r"
                             % (start, end, sorted(allowed), got))
    if wrong:
        raise Failure("%r (%r): %d boxes of stretches wrong:\n  %s"
                      % (NAME[control], text, len(wrong), "\n  ".join(wrong)))
    return boxes


def check_all(x, nodes, texts, origin):
    for control in EDITS:
        wait_for("the text of %r" % NAME[control], lambda: check_atspi.edit_text(nodes[control]),
                 accept=lambda seen: seen == texts[control], expected=repr(texts[control]))
    boxes = {control: check_edit(x, control, nodes[control], texts[control], origin)
             for control in EDITS}
    print("ok: the ten edits' texts from every start to every end, their selections, and "
          "the boxes of their characters and stretches: %s" % ", ".join(texts[c] for c in EDITS))
    return boxes


def caret_offset(node):
    return check_atspi.fresh(node).queryText().caretOffset


def walk_carets(x, nodes, texts, boxes):
    """Tab through the window; in each edit, Home and then Right to the end,
    the caret followed after every key."""
    for control, name, role, _ in TAB_STOPS:
        x.keys("Tab")
        node = nodes[control]
        wait_for("the focus on %r" % name,
                 lambda: check_atspi.states(node).contains(check_atspi.pyatspi.STATE_FOCUSED))
        if role == SCROLL_BAR:
            continue
        text = texts[control]
        for offset, key in [(0, "Home")] + [(k, "Right") for k in range(1, len(text) + 1)]:
            x.keys(key)
            wait_for("the caret of %r after %s" % (name, key), lambda: caret_offset(node),
                     accept=lambda seen: seen == offset, expected=offset)
            if offset < len(text):
                box = extents(node.queryText(), offset)
                expect("%r: the box of character %d %r, the caret before it"
                       % (name, offset, text[offset]), boxes[control][offset], box)
    print("ok: in every edit the caret follows Home and Right, and the box of the character "
          "after it stays where it was read")


def edit_stretches(nodes, values):
    """The edits of EDITED, each followed to the channel's scroll bar; the
    same asked of the read-only notation changes nothing."""
    control, steps = EDITED
    scroll_bar = next(s for s, e in EDIT_OF.items() if e == control)
    for edited_control in (control, READ_ONLY):
        node = nodes[edited_control]
        editable = check_atspi.fresh(node).queryEditableText()
        for step in steps:
            text = check_atspi.edit_text(node)
            if step[0] == "delete":
                editable.deleteText(step[1], step[2])
                edited = text[:step[1]] + text[step[2]:]
            else:
                editable.insertText(step[1], step[2], len(step[2]))
                edited = text[:step[1]] + step[2] + text[step[1]:]
            what = "%r (%r) after %s(%r, %r)" % ((NAME[edited_control], text) + step)
            if edited_control == READ_ONLY:
                expect(what, text, check_atspi.edit_text(node))
                continue
            expect(what, edited, check_atspi.edit_text(node))
            values[scroll_bar] = int(edited)
            expect(what + ": %r" % NAME[scroll_bar], int(edited),
                   check_atspi.scroll_value(nodes[scroll_bar]))
    print("ok: a stretch of %r deleted and a text inserted past its first character, its "
          "scroll bar following; %r, read-only, kept its text" % (NAME[control], NAME[READ_ONLY]))


def check(x, pid):
    pyatspi = check_atspi.pyatspi
    window = check_atspi.find_window(check_atspi.find_application(pid))
    found = {node.name: node for node in check_atspi.walk(window)}
    nodes = {control: found[name] for control, name, _, _ in TAB_STOPS if name in found}
    missing = [NAME[c] for c, _, _, _ in TAB_STOPS if c not in nodes]
    if missing:
        raise Failure("the window's tab stops", "all of them", "without %r" % missing)

    values = {s: v for group in CHANNELS for s, v in zip(CHANNELS[group], START[group])}
    for scroll_bar, value in SETTINGS.items():
        nodes[scroll_bar].queryValue().currentValue = value
        values[scroll_bar] = value

    x_window = wait_for("the program's X window", x.windows)[0]
    expect("the X window's process", pid, x.pid(x_window))
    origin = x.client(x_window)[:2]
    boxes = check_all(x, nodes, texts_of(values), origin)

    # The first Tab after the activation goes to the second stop; the walk
    # starts from the last, so that it takes every stop in order.
    x.focus(x_window)
    first = NAME[TAB_STOPS[0][0]]
    wait_for("the focus on %r after activation" % first,
             lambda: check_atspi.states(nodes[TAB_STOPS[0][0]]).contains(pyatspi.STATE_FOCUSED))
    x.keys("shift+Tab")
    last = TAB_STOPS[-1][0]
    wait_for("the focus on %r" % NAME[last],
             lambda: check_atspi.states(nodes[last]).contains(pyatspi.STATE_FOCUSED))
    walk_carets(x, nodes, texts_of(values), boxes)
    edit_stretches(nodes, values)

    # The typed value: Tab into its edit selects all of it, the keys take
    # its place. Then the focus goes on round to the first scroll bar, so
    # that no edit shows a caret in the pictures.
    control, typed = TYPED
    stops = [c for c, _, _, _ in TAB_STOPS]
    for _ in range(stops.index(control) + 1):
        x.keys("Tab")
    wait_for("the focus on %r" % NAME[control],
             lambda: check_atspi.states(nodes[control]).contains(pyatspi.STATE_FOCUSED))
    x.type(typed)
    scroll_bar = next(s for s, e in EDIT_OF.items() if e == control)
    values[scroll_bar] = int(typed)
    wait_for("%r after typing %r" % (NAME[scroll_bar], typed),
             lambda: check_atspi.scroll_value(nodes[scroll_bar]),
             accept=lambda seen: seen == int(typed), expected=typed)
    for _ in range(len(stops) - stops.index(control)):
        x.keys("Tab")
    wait_for("the focus on %r" % NAME[stops[0]],
             lambda: check_atspi.states(nodes[stops[0]]).contains(pyatspi.STATE_FOCUSED))
    check_all(x, nodes, texts_of(values), origin)


def ranges(program):
    harness.run_budget(RUN_BUDGET)
    with check_atspi.AtspiSession() as x:
        check_atspi.start_checked(x, program, check)


if __name__ == "__main__":
    harness.main_on_paths(ranges, "QUELBRINER")
