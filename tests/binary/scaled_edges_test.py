#!/usr/bin/env python3
"""The real quelbriner on a private Xvfb at Qt's scale factor 2: outside
text and the style's scroll bars, its window is its window at 100 % with
every pixel doubled, so every edge the program draws (swatches, the preview,
the edits' sunken edges, the group frames and their seam) is two device
pixels wide for each pixel at 100 %, in place, with nothing of a fill
outside it. At the scale factors 1.25 and 1.5 every swatch and the seam
where the group frames meet, each along its rows and along its columns with
each run of one colour taken once, read as at 100 %: every edge kept at
least one device pixel, in its order, and no swatch's colour outside it.

    scaled_edges_test.py {doubled,fractional} QUELBRINER

No window manager runs: the client area is the whole window, at its stored
place. Needs Xvfb and libX11 (through the shared harness).
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, XSession, wait_for  # noqa: E402
from window_layout import DEFINITION, OUTER  # noqa: E402
from window_layout import place as control_place  # noqa: E402

# Where the toolkit draws: text (the edits' insides within their two-pixel
# edge, the group captions' strip, the preview word) and the scroll bars
# (but for their first column, which the swatch to their left covers with
# its edge).
CAPTION_STRIP = (6, 0, 100, 14)  # left, top, width, height in a group box


def toolkit_areas():
    areas = []
    for name, _, _ in DEFINITION:
        left, top, width, height = control_place(name)
        if name.startswith("txt"):
            areas.append((left + 2, top + 2, width - 4, height - 4))
        elif name.startswith("sb"):
            areas.append((left + 1, top, width - 1, height))
        elif name.startswith("group"):
            areas.append((left + CAPTION_STRIP[0], top + CAPTION_STRIP[1], CAPTION_STRIP[2],
                          CAPTION_STRIP[3]))
        elif name == "lblVordergrund":
            areas.append((left, top, width, height))
    return areas


def picture(program, scale, size):
    """The client area, once painted: two pictures in a row agree."""
    with XSession(size=size) as x:
        w = x.start(program, QT_SCALE_FACTOR=str(scale))
        x.watch(w)
        window = x.window()
        wait_for("the window viewable", lambda: x.x.viewable(window))
        expected = tuple(half_up(v * scale) for v in OUTER)
        wait_for("the client area at %r" % (expected,), lambda: x.client(window),
                 accept=lambda seen: seen == expected, expected=repr(expected))
        last = [None]

        def settled():
            now = x.capture(expected)
            same = last[0] is not None and now.image.tobytes() == last[0].image.tobytes()
            last[0] = now
            return same
        wait_for("the window painted", settled)
        x.close_window(window)
        w.wait(timeout=10)
        return last[0]


def doubled(program):
    plain = picture(program, 1, "1280x1024")
    double = picture(program, 2, "2600x1800")
    areas = toolkit_areas()

    def toolkit(x, y):
        return any(l <= x < l + w and t <= y < t + h for l, t, w, h in areas)

    left, top = 2 * OUTER[0], 2 * OUTER[1]
    wrong, compared = [], 0
    for y in range(2 * OUTER[3]):
        for x in range(2 * OUTER[2]):
            lx, ly = x // 2, y // 2
            if toolkit(lx, ly):
                continue
            compared += 1
            want = plain.at(OUTER[0] + lx, OUTER[1] + ly)
            seen = double.at(left + x, top + y)
            if seen != want:
                wrong.append((x, y, seen, want))
    # The areas left out are the smaller part of the window.
    if compared < 4 * OUTER[2] * OUTER[3] // 2:
        raise Failure("device pixels compared", "most of the window's", str(compared))
    if wrong:
        raise Failure("device pixels at 200 %% unlike their pixel at 100 %%: %d of %d; the first:"
                      " %s" % (len(wrong), compared, ", ".join(
                          "%d,%d is %r, at 100 %% %r" % w for w in wrong[:5])))


def half_up(value):
    return int(value + 0.5)


def collapsed(at, left, top, width, height, rows):
    """A rectangle of a picture with each run of one colour along its rows
    (or columns) taken once, then each run of equal rows (or columns)."""
    lines = []
    outer, inner = (height, width) if rows else (width, height)
    for i in range(outer):
        runs = []
        for j in range(inner):
            c = at(left + j, top + i) if rows else at(left + i, top + j)
            if not runs or runs[-1] != c:
                runs.append(c)
        if not lines or lines[-1] != runs:
            lines.append(runs)
    return lines


# The rectangles, in the client area at 100 %, that are the program's own
# drawing alone: the eight swatches (the preview's has the word on it), and
# the strip where the two group frames meet, between the swatches beside it.
def own_drawings():
    swatches = [name for name, _, _ in DEFINITION
                if name.startswith("pnl") and name != "pnlErgebnis"]
    seam_x = control_place("groupHintergrund")[0]
    return ([(name, control_place(name)) for name in swatches]
            + [("seam", (seam_x - 5, 100, 12, 60))])


def fractional(program):
    plain = picture(program, 1, "1280x1024")
    for scale, size in ((1.25, "1600x1300"), (1.5, "1920x1500")):
        scaled = picture(program, scale, size)
        origin = tuple(half_up(v * scale) for v in OUTER[:2])
        for name, (l, t, w, h) in own_drawings():
            # The device pixels that are the rectangle's: its borders scaled
            # and rounded from the window's origin, as Qt counts them.
            dl, dt = half_up((OUTER[0] + l) * scale), half_up((OUTER[1] + t) * scale)
            dw = half_up((OUTER[0] + l + w) * scale) - dl
            dh = half_up((OUTER[1] + t + h) * scale) - dt
            for rows in (True, False):
                expected = collapsed(plain.at, OUTER[0] + l, OUTER[1] + t, w, h, rows)
                seen = collapsed(scaled.at, dl, dt, dw, dh, rows)
                if seen != expected:
                    raise Failure("%s at %g along its %s, each run of a colour once (client "
                                  "area at %r)" % (name, scale, "rows" if rows else "columns",
                                                   origin), repr(expected), repr(seen))


SCENARIOS = {"doubled": doubled, "fractional": fractional}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SCENARIOS:
        sys.exit("usage: scaled_edges_test.py {doubled,fractional} QUELBRINER")
    code = harness.main(SCENARIOS[sys.argv[1]], sys.argv[2])
    if code == 0:
        print("ok:", sys.argv[1])
    sys.exit(code)


if __name__ == "__main__":
    main()
