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

On sway (sway-doubled) the same at the output scale 2, where Qt draws into a
buffer of scale 2 on Wayland: the window at `output * scale 2` is the same
window at scale 1 with every pixel doubled. sway runs on its headless
backend, pictures come from grim. sway will not run as root, so as root the
test runs sway, the program and grim as the unprivileged user nobody, with a
runtime folder of their own in the test's work folder.

    scaled_edges_test.py {doubled,fractional,sway-doubled} QUELBRINER

No window manager runs on X11: the client area is the whole window, at its
stored place. Needs Xvfb and libX11 (through the shared harness); sway, grim,
swaymsg and setpriv for sway-doubled.
"""
import io
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
# After the harness, which goes on in the Python that has Pillow.
import PIL.Image  # noqa: E402
from harness import Failure, XSession, wait_for  # noqa: E402
from window_layout import CONTENT, DEFINITION, OUTER  # noqa: E402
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

        # The background swatch is white from the start: until it shows, the
        # window is not painted yet, however still its picture stands (a slow
        # start under a sanitizer keeps it black for a while).
        left, top, width, height = control_place("pnlHintergrund")
        inside = (expected[0] + half_up((left + width / 2) * scale),
                  expected[1] + half_up((top + height / 2) * scale))

        def settled():
            now = x.capture(expected)
            same = (last[0] is not None and now.at(*inside) == (255, 255, 255)
                    and now.image.tobytes() == last[0].image.tobytes())
            last[0] = now
            return same
        wait_for("the window painted", settled)
        x.close_window(window)
        w.wait(timeout=10)
        return last[0]


def doubled(program):
    plain = picture(program, 1, "1280x1024")
    double = picture(program, 2, "2600x1800")
    compare_doubled(plain, OUTER[:2], double, (2 * OUTER[0], 2 * OUTER[1]))


def compare_doubled(plain, plain_origin, double, double_origin, size=OUTER[2:]):
    """Every device pixel of the client area in `double` outside text and the
    scroll bars is its pixel at 100 % in `plain`; each origin is the client
    area's top left in its picture, `size` the client area's at 100 %."""
    areas = toolkit_areas()

    def toolkit(x, y):
        return any(l <= x < l + w and t <= y < t + h for l, t, w, h in areas)

    left, top = double_origin
    wrong, compared = [], 0
    for y in range(2 * size[1]):
        for x in range(2 * size[0]):
            lx, ly = x // 2, y // 2
            if toolkit(lx, ly):
                continue
            compared += 1
            want = plain.at(plain_origin[0] + lx, plain_origin[1] + ly)
            seen = double.at(left + x, top + y)
            if seen != want:
                wrong.append((x, y, seen, want))
    # The areas left out are the smaller part of the window.
    if compared < 4 * size[0] * size[1] // 2:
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


# The unprivileged user that runs sway, the program and grim when the test
# runs as root.
NOBODY = 65534


class Ppm:
    """A picture that grim wrote as binary PPM, read by (x, y) through Pillow."""

    def __init__(self, data):
        try:
            image = PIL.Image.open(io.BytesIO(data))
            image.load()
        except (OSError, ValueError) as error:
            raise Failure("grim's picture", "a PPM picture", str(error)) from None
        self.image = image.convert("RGB")
        self.width, self.height = self.image.size
        self.pixels = self.image.tobytes()

    def at(self, x, y):
        return self.image.getpixel((x, y))


class Sway(harness.Processes):
    """sway on its headless backend, its one output at `scale`; floating and
    without a border, the program's window is its client area at the
    output's top left."""

    # The mode is in device pixels: at scale 2 the output is 700 by 500 of
    # the window's pixels, room for its 589 by 433.
    CONFIG = ("xwayland disable\n"
              "output * resolution 1400x1000 scale %d\n"
              "default_border none\n"
              "default_floating_border none\n"
              "for_window [app_id=\"quelbriner\"] floating enable, border none, "
              "move position 0 0\n")

    def __init__(self, scale):
        super().__init__("quelbriner-sway-")
        self.scale = scale

    def begin(self):
        for tool in ("sway", "swaymsg", "grim", "setpriv"):
            if subprocess.run(["sh", "-c", "command -v " + tool], capture_output=True).returncode:
                raise Failure("%s is not installed" % tool)
        # The runtime folder, also the home, belongs to the user who runs sway;
        # the work folder above it must let that user pass.
        os.chmod(self.work, 0o711)
        self.home = os.path.join(self.work, "run")
        os.mkdir(self.home, 0o700)
        self.as_user = []
        if os.geteuid() == 0:
            os.chown(self.home, NOBODY, NOBODY)
            self.as_user = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                            "--clear-groups"]
        config = os.path.join(self.work, "sway.config")
        with open(config, "w") as f:
            f.write(self.CONFIG % self.scale)
        os.chmod(config, 0o644)
        reach = subprocess.run(self.as_user + ["test", "-r", config], capture_output=True)
        if reach.returncode != 0:
            raise Failure("the test's work folder %s is out of reach of the user that runs sway; "
                          "let TMPDIR name a folder that every user may pass" % self.work)
        self.spawn(self.as_user + ["sway", "-c", config], log="sway",
                   env=harness.environment(self.home, WLR_BACKENDS="headless",
                                           WLR_LIBINPUT_NO_DEVICES="1",
                                           WLR_RENDERER="pixman"))

        def sockets():
            names = os.listdir(self.home)
            display = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            return (display[0], ipc[0]) if display and ipc else None
        display, ipc = wait_for("sway's Wayland and IPC sockets", sockets)
        self.env = harness.environment(self.home, WAYLAND_DISPLAY=display,
                                       SWAYSOCK=os.path.join(self.home, ipc),
                                       QT_QPA_PLATFORM="wayland",
                                       QT_WAYLAND_DISABLE_WINDOWDECORATION="1")

    def run(self, *command):
        return subprocess.run(self.as_user + list(command), env=self.env, capture_output=True,
                              timeout=harness.time_left())

    def windows(self):
        """The rectangles of the program's windows as sway has them."""
        tree = json.loads(self.run("swaymsg", "-t", "get_tree").stdout or b"{}")
        found = []

        def walk(node):
            if node.get("app_id") == "quelbriner":
                r = node["rect"]
                found.append((r["x"], r["y"], r["width"], r["height"]))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return found

    def screenshot(self):
        shot = os.path.join(self.home, "shot.ppm")
        done = self.run("grim", "-t", "ppm", shot)
        if done.returncode != 0:
            raise Failure("grim's picture", "exit code 0",
                          "%d: %s" % (done.returncode, done.stderr.decode(errors="replace")))
        with open(shot, "rb") as f:
            return Ppm(f.read())


def sway_picture(program, scale):
    """The client area on sway at an output scale, once painted: two pictures
    in a row agree."""
    with Sway(scale) as sway:
        # A copy in the work folder: the build folder may be out of the
        # unprivileged user's reach.
        copy = os.path.join(sway.work, "quelbriner")
        shutil.copy(program, copy)
        os.chmod(copy, 0o755)
        w = sway.spawn(sway.as_user + [copy], env=sway.env, log="program")
        # sway tells no client of the frame it would draw: the window is its
        # content's own size.
        content = [(0, 0) + CONTENT]
        wait_for("the window floating at the output's top left at its content's size",
                 sway.windows, accept=lambda seen: seen == content, expected=repr(content))
        last = [None]

        def settled():
            if w.poll() is not None:
                raise Failure("the program ended early with %d" % w.returncode)
            now = sway.screenshot()
            same = last[0] is not None and now.pixels == last[0].pixels
            last[0] = now
            return same
        wait_for("the window painted", settled)
        # The output's mode is in device pixels, whatever its scale.
        if (last[0].width, last[0].height) != (1400, 1000):
            raise Failure("grim's picture in device pixels", "1400x1000",
                          "%dx%d" % (last[0].width, last[0].height))
        return last[0]


def sway_doubled(program):
    plain = sway_picture(program, 1)
    double = sway_picture(program, 2)
    compare_doubled(plain, (0, 0), double, (0, 0))


SCENARIOS = {"doubled": doubled, "fractional": fractional, "sway-doubled": sway_doubled}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SCENARIOS:
        sys.exit("usage: scaled_edges_test.py {doubled,fractional,sway-doubled} QUELBRINER")
    code = harness.main(SCENARIOS[sys.argv[1]], sys.argv[2])
    if code == 0:
        print("ok:", sys.argv[1])
    sys.exit(code)


if __name__ == "__main__":
    main()
