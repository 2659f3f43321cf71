#!/usr/bin/env python3
"""The real quelbriner under the widget styles and colour schemes that
desktops give Qt programs, its six channel bars compared pixel for pixel with
plain QScrollBars under the same style, palette and scale.

    styles_test.py CASE QUELBRINER PLAIN_SCROLL_BARS

CASE is STYLE-SCALE, the scale Qt's scale factor (1, 1.25 or 2), the style
one of:
  fusion        Qt's own style and colours, as where no desktop's theme is
  qt6ct-dark    Fusion with qt6ct's dark scheme "darker"
  adwaita, adwaita-dark
                adwaita-qt6's styles, with their own colours
  breeze, breeze-dark
                Breeze with KDE's platform theme and the Breeze Light or
                Breeze Dark colour scheme in kdeglobals, as Plasma has them

Both programs run in turn on one private Xvfb under openbox, over a magenta
root, with a session bus: first the plain one (tests/binary/
plain_scroll_bars.cpp: six QScrollBars of 0 to 255, page step 1, tab stops,
at the bars' places on a window of the button face), then quelbriner; each
is taken through the same steps: at rest, hovered, Tab into a bar, End on
it, Shift+Tab out of it, a click in a trough, a thumb held and dragged and
let go, the window moved. After each step the plain bars, once they stand
still, are painted anew in full (a QScrollBar repaints only the parts whose
state changed, where a style may draw that state into others, and whether a
frame of the style's fading repaints those depends on how busy the machine
is); their picture, once it stands still again, is what each of
quelbriner's bars must show: only the focus
mark (a dotted rectangle two pixels inside the thumb of the focused bar,
quelbriner's own) may differ, only where it is drawn, and there it is in the
window's text colour; each bar's first column is the swatch's edge, which
covers it. No pixel of a bar may show the magenta root behind the window.
A failure names the bar and the step, and gives the first differing pixel,
its place and both colours.

A style or scheme that Qt did not load (its package not installed) fails the
test: the plain program tells which style it got and its colours.

Needs Xvfb, openbox, xdotool, xsetroot, wmctrl, dbus-daemon, and per style
qt6ct, adwaita-qt6, or kde-style-breeze and plasma-integration.
"""
import math
import os
import select
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, XSession, wait_for  # noqa: E402
from window_layout import CONTENT, DEFINITION  # noqa: E402
from window_layout import place as control_place  # noqa: E402

RUN_BUDGET = 150

# The bars in definition order, which is their order of focus, with their
# values at the start.
BARS = [name for name, _, _ in DEFINITION if name.startswith("sb")]
START = {name: 0 if name.endswith("V") else 255 for name in BARS}

MAGENTA = (255, 0, 255)

QT6CT_SETTINGS = """[Appearance]
custom_palette=true
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
style=Fusion
standard_dialogs=default
"""

# name: the style Qt must report, whether its window colour is dark, the
# packages that bring it, the environment, and the settings files to write
# into the private XDG_CONFIG_HOME (path in it: text, or the file to copy).
STYLES = {
    "fusion": ("fusion", False, "qt6-base", {}, {}),
    "qt6ct-dark": ("fusion", True, "qt6ct", {"QT_QPA_PLATFORMTHEME": "qt6ct"},
                   {"qt6ct/qt6ct.conf": QT6CT_SETTINGS}),
    "adwaita": ("adwaita", False, "adwaita-qt6", {"QT_STYLE_OVERRIDE": "Adwaita"}, {}),
    "adwaita-dark": ("adwaita-dark", True, "adwaita-qt6",
                     {"QT_STYLE_OVERRIDE": "Adwaita-Dark"}, {}),
    "breeze": ("breeze", False, "kde-style-breeze plasma-integration",
               {"QT_QPA_PLATFORMTHEME": "kde"},
               {"kdeglobals": Path("/usr/share/color-schemes/BreezeLight.colors")}),
    "breeze-dark": ("breeze", True, "kde-style-breeze plasma-integration",
                    {"QT_QPA_PLATFORMTHEME": "kde"},
                    {"kdeglobals": Path("/usr/share/color-schemes/BreezeDark.colors")}),
}

# Qt's scale factor as the case names it, and a screen that holds the window.
SCREENS = {"1": "1280x1024", "1.25": "1600x1300", "2": "2600x1800"}


def device(value, scale):
    """Where Qt puts a border at `value` of the window's pixels: rounded to
    the nearest device pixel, counted from the window's origin."""
    return int(math.floor(value * scale + 0.5))


def colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def hex_colour(rgb):
    return "#%02x%02x%02x" % tuple(rgb)


class Areas:
    """The device pixels of each bar compared, relative to the client area's
    origin: those wholly inside the bar, but for its first column, which the
    swatch's edge covers; and those of that column."""

    def __init__(self, scale):
        self.scale = scale
        self.bars, self.swatch_edges = {}, {}
        for name in BARS:
            left, top, width, height = control_place(name)
            y0, y1 = math.ceil(top * scale), math.floor((top + height) * scale)
            x0, x1 = math.ceil((left + 1) * scale), math.floor((left + width) * scale)
            self.bars[name] = (x0, y0, x1 - x0, y1 - y0)
            e0, e1 = math.ceil(left * scale), math.floor((left + 1) * scale)
            self.swatch_edges[name] = (e0, y0, e1 - e0, y1 - y0)

    def mark(self, name, thumb):
        """The device pixels, in the bar's compared area, of the focus mark on
        `thumb` (left, top, width, height in the bar): every other pixel of
        the rectangle two pixels inside it, from its top left on."""
        left, top, _, _ = control_place(name)
        x0, y0, _, _ = self.bars[name]
        dots_left, dots_top = left + thumb[0] + 2, top + thumb[1] + 2
        width, height = thumb[2] - 4, thumb[3] - 4
        outline = {(x, y) for x in range(width) for y in (0, height - 1)}
        outline |= {(x, y) for y in range(height) for x in (0, width - 1)}
        pixels = set()
        for x, y in outline:
            if (x + y) % 2:
                continue
            gx, gy = dots_left + x, dots_top + y
            for dy in range(device(gy, self.scale), device(gy + 1, self.scale)):
                for dx in range(device(gx, self.scale), device(gx + 1, self.scale)):
                    pixels.add((dx - x0, dy - y0))
        return pixels


class Picture:
    """The bars and their swatch edges in one picture of the client area."""

    def __init__(self, shot, areas):
        self.shot = shot
        self.bars = {n: self._crop(r) for n, r in areas.bars.items()}
        self.edges = {n: self._crop(r) for n, r in areas.swatch_edges.items()}

    def _crop(self, rect):
        left, top, width, height = rect
        image = self.shot.image.crop((left, top, left + width, top + height))
        return (width, height, image.tobytes())

    def key(self):
        return tuple(self.bars[n][2] for n in BARS)


def pixel(data, width, x, y):
    i = 3 * (y * width + x)
    return tuple(data[i:i + 3])


class Program:
    """One program's window on the session's display, worked in the window's
    own pixels."""

    def __init__(self, x, process, wm_class, scale, areas):
        self.x, self.process, self.scale, self.areas = x, process, scale, areas
        self.window = wait_for("the %s window" % wm_class,
                               lambda: [w for w in x.windows(wm_class) if x.x.viewable(w)],
                               limit=3 * harness.STEP_LIMIT)[0]
        x.await_active(self.window)
        self.answers = x.listener(harness.X.StructureNotifyMask)
        self.pings = 0
        self.find_origin()

    def find_origin(self):
        """The client area's top left on the screen, where the pointer goes
        from."""
        self.origin = self.x.client(self.window)[:2]

    def point(self, name, fx, fy):
        """The screen's point at fractions of a bar's width and height."""
        left, top, width, height = control_place(name)
        return (self.origin[0] + device(left + fx * width, self.scale),
                self.origin[1] + device(top + fy * height, self.scale))

    def settle(self):
        """The program has handled what came before, and gone round its
        event loop since, through what it posted and its timers that were
        due: it answered two pings in turn."""
        ping = self.x.x.atom("_NET_WM_PING")
        for _ in range(2):
            self.pings += 1
            stamp = self.pings
            self.x.x.ping(self.window, stamp)
            wait_for("the program's answer to ping %d" % stamp, lambda: any(
                e.type == harness.X.ClientMessage and list(e.data[1][:2]) == [ping, stamp]
                for e in self.answers.events(sync=True)))

    def picture(self):
        rect = self.x.client(self.window)
        return Picture(self.x.capture(rect), self.areas)

    def steady_picture(self, what):
        """The picture once it stands still: the same three times in a row,
        each after the program went round its loop, over at least 0.3 s, so
        that a style's fading hover has run its course."""
        run = []  # the pictures since the last change: when taken, and what

        def read():
            self.settle()
            now = (time.monotonic(), self.picture())
            if run and now[1].key() != run[-1][1].key():
                changed = [n for n in BARS if now[1].bars[n] != run[-1][1].bars[n]]
                run.clear()
                run.append(now + (changed,))
            else:
                run.append(now + (run[-1][2] if run else [],))
            return run

        def still(recent):
            return len(recent) >= 3 and recent[-1][0] - recent[0][0] >= 0.3

        def show(recent):
            return "the same for %.2f s, the last change in %s" % (
                recent[-1][0] - recent[0][0], ", ".join(recent[-1][2]) or "none")
        wait_for("the plain bars standing still %s" % what, read, accept=still, show=show)
        return run[-1][1]


def move(p, x, y):
    """The pointer to a point; xdotool waits for a move, which does not come
    where the pointer is there already."""
    now = p.x.x.display.screen().root.query_pointer()
    if (now.root_x, now.root_y) != (x, y):
        p.x.move(x, y)


def park(p):
    """The pointer on the root, off every window."""
    move(p, 2, 2)


def hover(p, _state):
    move(p, *p.point("sbGruenV", 0.5, 0.75))


def tab_in(p, _state):
    park(p)
    p.x.keys("Tab")


def end_key(p, _state):
    p.x.keys("End")


def shift_tab_out(p, _state):
    p.x.keys("shift+Tab")


def click_trough(p, _state):
    p.x.click(*p.point("sbBlauV", 0.5, 0.75))


def pointer_away(p, _state):
    park(p)


def hold_thumb(p, state):
    left, top, _, _ = control_place("sbRotH")
    tx, ty, tw, th = state["sbRotH"][2]
    at = (p.origin[0] + device(left + tx + tw / 2, p.scale),
          p.origin[1] + device(top + ty + th / 2, p.scale))
    # Pressed as soon as the pointer is there, as a user's quick grab is,
    # while a style's hover still fades in.
    p.x.press(*at)
    move(p, at[0], at[1] - device(40, p.scale))


def let_go(p, _state):
    p.x.release()
    park(p)


def move_window(p, _state):
    before = p.origin
    frame = p.x.outer(p.window)
    p.x.run("wmctrl", "-i", "-r", str(p.window), "-e",
            "0,%d,%d,-1,-1" % (frame[0] - device(300, p.scale), frame[1] - device(150, p.scale)))
    p.origin = wait_for("the window moved", lambda: p.x.client(p.window)[:2],
                        accept=lambda seen: seen != before)


# What the user does, in turn, and what each step is called in a failure.
STEPS = [
    ("at rest", lambda p, s: park(p)),
    ("with the pointer over sbGruenV's trough", hover),
    ("after Tab into sbGruenV", tab_in),
    ("after End on sbGruenV", end_key),
    ("after Shift+Tab out of sbGruenV", shift_tab_out),
    ("after a click in sbBlauV's trough", click_trough),
    ("with the pointer gone from sbBlauV", pointer_away),
    ("with sbRotH's thumb held and dragged up", hold_thumb),
    ("after sbRotH's thumb was let go", let_go),
    ("after the window was moved", move_window),
]


class Plain(Program):
    """The plain program, which tells its style, its colours, and each bar's
    value, focus and thumb."""

    def __init__(self, x, process, scale, areas):
        self.pending = b""
        self.state, self.told = {}, {}
        self.repaints = 0
        self.stream = process.stdout
        super().__init__(x, process, "plain_scroll_bars", scale, areas)
        wait_for("the plain program's style, colours and bars",
                 lambda: self.read() or ("colours" in self.told and len(self.state) == len(BARS)))

    def read(self):
        while select.select([self.stream], [], [], 0)[0]:
            chunk = os.read(self.stream.fileno(), 65536)
            if not chunk:
                break
            self.pending += chunk
        *lines, self.pending = self.pending.split(b"\n")
        for line in lines:
            words = line.decode().split()
            if words and words[0] == "bar":
                i, value, focus = int(words[1]), int(words[2]), words[3] == "1"
                self.state[BARS[i]] = (value, focus, tuple(int(w) for w in words[4:8]))
            elif words == ["repainted"]:
                self.repaints += 1
            elif words:
                self.told[words[0]] = words[1:]
        return False

    def repaint(self):
        """Has every bar painted anew, in full, and waits until it was."""
        wanted = self.repaints + 1
        self.process.stdin.write(b"repaint\n")
        self.process.stdin.flush()
        wait_for("the plain program's bars painted anew",
                 lambda: self.read() or self.repaints >= wanted)

    def after(self, what):
        """The bars' picture and state once the step's effect stands: the
        bars still, then painted anew, and still again, as the repaint may
        start a fade of the style's."""
        self.steady_picture(what)
        self.repaint()
        picture = self.steady_picture(what + ", painted anew")
        self.read()
        return picture, dict(self.state)


def differences(seen, expected, state, areas, colours):
    """What is wrong with quelbriner's bars against the plain ones, in one
    line, or None."""
    dark, text = colours
    for name in BARS:
        width, height, data = seen.bars[name]
        _, _, want = expected.bars[name]
        x0, y0, _, _ = areas.bars[name]
        mark = areas.mark(name, state[name][2]) if state[name][1] else set()

        def where(x, y):
            return "%d,%d of the bar's device pixels (%d,%d of the client area)" % (
                x, y, x0 + x, y0 + y)
        for y in range(height) if bytes(MAGENTA) in data else ():
            for x in range(width):
                if pixel(data, width, x, y) == MAGENTA:
                    return ("%s shows the magenta root behind the window at %s"
                            % (name, where(x, y)))
        ew, eh, edge = seen.edges[name]
        for y in range(eh):
            for x in range(ew):
                if pixel(edge, ew, x, y) != dark:
                    return ("%s's first column is not its swatch's edge: at %d,%d of the "
                            "column seen %s, expected %s" % (
                                name, x, y, hex_colour(pixel(edge, ew, x, y)), hex_colour(dark)))
        if data == want and not mark:
            continue
        wrong, first = 0, None
        for y in range(height):
            for x in range(width):
                got = pixel(data, width, x, y)
                if (x, y) in mark:
                    ok, should = got == text, text
                else:
                    should = pixel(want, width, x, y)
                    ok = got == should
                if not ok:
                    wrong += 1
                    if first is None:
                        first = (x, y, got, should, (x, y) in mark)
        if first is not None:
            x, y, got, should, in_mark = first
            return ("%s: %d of %d device pixels unlike the plain QScrollBar's%s; the first at %s:"
                    " seen %s, expected %s%s" % (
                        name, wrong, width * height,
                        ", its focus mark's dots in the text colour" if mark else "", where(x, y),
                        hex_colour(got), hex_colour(should),
                        " (a dot of the focus mark)" if in_mark else ""))
    return None


def case_settings(style, work):
    """The environment for a style, with its settings written into a private
    XDG_CONFIG_HOME."""
    _, _, _, env, files = STYLES[style]
    config = os.path.join(work, "config")
    os.makedirs(config)
    for path, content in files.items():
        target = os.path.join(config, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if isinstance(content, Path):
            if not content.exists():
                raise Failure("%s's settings" % style, "%s (from %s)" % (content, STYLES[style][2]),
                              "not installed")
            text = content.read_text()
            # A colour scheme chosen in Plasma's settings is written into
            # kdeglobals, its groups as they are, with the style beside it.
            text += "\n[KDE]\nwidgetStyle=Breeze\n"
        else:
            text = content
        with open(target, "w") as f:
            f.write(text)
    return dict(env, XDG_CONFIG_HOME=config)


def run(case, program, plain_program):
    harness.run_budget(RUN_BUDGET)
    style, _, scale_text = case.rpartition("-")
    if style not in STYLES or scale_text not in SCREENS:
        raise Failure("the case", "STYLE-SCALE of %s and %s" % (
            ", ".join(STYLES), ", ".join(SCREENS)), case)
    scale = float(scale_text)
    expected_style, dark, packages = STYLES[style][:3]
    areas = Areas(scale)
    with XSession(rules="", size=SCREENS[scale_text]) as x:
        x.run("xsetroot", "-solid", "#ff00ff")
        env = case_settings(style, x.work)
        env.update(QT_SCALE_FACTOR=scale_text, DBUS_SESSION_BUS_ADDRESS=x.start_bus())

        bars = ["%d,%d,%d,%d,%d" % (control_place(n) + (START[n],)) for n in BARS]
        process = x.spawn([plain_program, str(CONTENT[0]), str(CONTENT[1])] + bars,
                          env=x.environment(**env), log="plain", stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE)
        x.watch(process, "plain_scroll_bars")
        plain = Plain(x, process, scale, areas)
        got_style = plain.told["style"][0] if plain.told.get("style") else "none"
        if got_style.lower() != expected_style:
            raise Failure("the style Qt loaded for %s (packages: %s)" % (style, packages),
                          expected_style, got_style)
        _, edge, text, window = (colour(c) for c in plain.told["colours"])
        if (sum(window) < 3 * 128) != dark:
            raise Failure("the %s scheme's window colour (packages: %s)" % (
                "dark" if dark else "light", packages), "a %s colour" % (
                "dark" if dark else "light"), hex_colour(window))
        oracle, before = [], [dict(plain.state)]
        for what, act in STEPS:
            plain.find_origin()
            act(plain, plain.state)
            oracle.append(plain.after(what))
            before.append(oracle[-1][1])
        x.watched = []
        x.close_window(plain.window)
        harness.expect("the plain program's exit code", 0, process.wait(timeout=10))

        process = x.spawn([program], env=x.environment(**env), log="program")
        x.watch(process)
        p = Program(x, process, "quelbriner", scale, areas)
        # Each step acts on what the plain bars showed before it.
        for (what, act), (expected, state), earlier in zip(STEPS, oracle, before):
            p.find_origin()
            act(p, earlier)
            wait_for("quelbriner's bars as the plain ones %s (%s at %g)" % (what, style, scale),
                     p.picture,
                     accept=lambda seen: differences(seen, expected, state, areas,
                                                     (edge, text)) is None,
                     show=lambda seen: differences(seen, expected, state, areas, (edge, text)))
        x.close_window(p.window)
        harness.expect("quelbriner's exit code", 0, process.wait(timeout=10))
    print("ok: %s at %g: the bars as plain QScrollBars through %d steps" % (
        style, scale, len(STEPS)))


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: styles_test.py CASE QUELBRINER PLAIN_SCROLL_BARS")
    sys.exit(harness.main(run, sys.argv[1], *(os.path.realpath(a) for a in sys.argv[2:])))


if __name__ == "__main__":
    main()
