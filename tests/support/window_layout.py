"""The window as the tests that run the real program expect it, at 96 pixels
per inch: its caption and outer place, each control's place in the client
area, and the tab stops in focus order with the names and descriptions a
screen reader speaks. bench/run reads it too.
"""

CAPTION = "Quelbriner"
# Left, top, width, height of the whole window, frame and caption bar
# included; with no window manager there is no frame and it is the client
# area's.
OUTER = (432, 194, 589, 433)

# The window definition in definition order: name, parent (None for the
# window's own children), and left, top, width, height in the parent.
DEFINITION = [
    ("groupVordergrund", None, (0, 0, 289, 281)),
    ("sbRotV", "groupVordergrund", (56, 16, 17, 169)),
    ("sbGruenV", "groupVordergrund", (128, 16, 17, 169)),
    ("sbBlauV", "groupVordergrund", (200, 16, 17, 169)),
    ("txtRotV", "groupVordergrund", (8, 192, 65, 21)),
    ("txtGruenV", "groupVordergrund", (80, 192, 65, 21)),
    ("txtBlauV", "groupVordergrund", (152, 192, 65, 21)),
    ("pnlRotV", "groupVordergrund", (8, 16, 49, 169)),
    ("pnlGruenV", "groupVordergrund", (80, 16, 49, 169)),
    ("pnlBlauV", "groupVordergrund", (152, 16, 49, 169)),
    ("pnlVordergrund", "groupVordergrund", (224, 16, 57, 201)),
    ("txtVordergrund", "groupVordergrund", (8, 224, 273, 21)),
    ("txtVordergrundHex", "groupVordergrund", (8, 248, 273, 21)),
    ("groupHintergrund", None, (288, 0, 289, 281)),
    ("sbRotH", "groupHintergrund", (56, 16, 17, 169)),
    ("sbGruenH", "groupHintergrund", (128, 16, 17, 169)),
    ("sbBlauH", "groupHintergrund", (200, 16, 17, 169)),
    ("txtRotH", "groupHintergrund", (8, 192, 65, 21)),
    ("txtGruenH", "groupHintergrund", (80, 192, 65, 21)),
    ("txtBlauH", "groupHintergrund", (152, 192, 65, 21)),
    ("pnlRotH", "groupHintergrund", (8, 16, 49, 169)),
    ("pnlGruenH", "groupHintergrund", (80, 16, 49, 169)),
    ("pnlBlauH", "groupHintergrund", (152, 16, 49, 169)),
    ("pnlHintergrund", "groupHintergrund", (224, 16, 57, 201)),
    ("txtHintergrund", "groupHintergrund", (8, 224, 273, 21)),
    ("txtHintergrundHex", "groupHintergrund", (8, 248, 273, 21)),
    ("pnlErgebnis", None, (0, 280, 577, 113)),
    ("lblVordergrund", "pnlErgebnis", (88, 32, 388, 75)),
]


def place(name):
    """A control's left, top, width and height in the window's client area."""
    parent, (left, top, width, height) = next((p, r) for n, p, r in DEFINITION if n == name)
    while parent is not None:
        grand, (dx, dy, _, _) = next((p, r) for n, p, r in DEFINITION if n == parent)
        left, top, parent = left + dx, top + dy, grand
    return (left, top, width, height)


# The content's own size: how far the window's own children reach.
CONTENT = (max(left + width for _, p, (left, _, width, _) in DEFINITION if p is None),
           max(top + height for _, p, (_, top, _, height) in DEFINITION if p is None))


def children(parent):
    return [name for name, p, _ in DEFINITION if p == parent]


def group(suffix):
    """A colour group's controls, the group box included: "V" the
    foreground's, "H" the background's."""
    box = {"V": "groupVordergrund", "H": "groupHintergrund"}[suffix]
    return [box] + children(box)


def centre(rect):
    return (rect[0] + rect[2] // 2, rect[1] + rect[3] // 2)


def on_screen(rect, origin):
    """A rectangle of the client area on the screen, the client area at `origin`."""
    return (origin[0] + rect[0], origin[1] + rect[1], rect[2], rect[3])


SCROLL_BAR, TEXT = "scroll bar", "text"  # as AT-SPI names the roles

# The 16 tab stops in focus order: control, accessible name, role,
# description. Tab from the last goes back to the first.
TAB_STOPS = [
    ("sbRotV", "Rot Vordergrund", SCROLL_BAR, "Rotanteil der Vordergrundfarbe, 0 bis 255"),
    ("sbGruenV", "Grün Vordergrund", SCROLL_BAR, "Grünanteil der Vordergrundfarbe, 0 bis 255"),
    ("sbBlauV", "Blau Vordergrund", SCROLL_BAR, "Blauanteil der Vordergrundfarbe, 0 bis 255"),
    ("txtRotV", "Rot Vordergrund Wert", TEXT,
     "Rotanteil der Vordergrundfarbe als Zahl, 0 bis 255, "
     "oder eingefügt als $ und Hexadezimalziffern"),
    ("txtGruenV", "Grün Vordergrund Wert", TEXT,
     "Grünanteil der Vordergrundfarbe als Zahl, 0 bis 255, "
     "oder eingefügt als $ und Hexadezimalziffern"),
    ("txtBlauV", "Blau Vordergrund Wert", TEXT,
     "Blauanteil der Vordergrundfarbe als Zahl, 0 bis 255, "
     "oder eingefügt als $ und Hexadezimalziffern"),
    ("txtVordergrund", "Vordergrund rgb", TEXT,
     "Vordergrundfarbe in rgb-Schreibweise zum Kopieren"),
    ("txtVordergrundHex", "Vordergrund hex", TEXT,
     "Vordergrundfarbe in Hex-Schreibweise zum Kopieren"),
    ("sbRotH", "Rot Hintergrund", SCROLL_BAR, "Rotanteil der Hintergrundfarbe, 0 bis 255"),
    ("sbGruenH", "Grün Hintergrund", SCROLL_BAR, "Grünanteil der Hintergrundfarbe, 0 bis 255"),
    ("sbBlauH", "Blau Hintergrund", SCROLL_BAR, "Blauanteil der Hintergrundfarbe, 0 bis 255"),
    ("txtRotH", "Rot Hintergrund Wert", TEXT,
     "Rotanteil der Hintergrundfarbe als Zahl, 0 bis 255, "
     "oder eingefügt als $ und Hexadezimalziffern"),
    ("txtGruenH", "Grün Hintergrund Wert", TEXT,
     "Grünanteil der Hintergrundfarbe als Zahl, 0 bis 255, "
     "oder eingefügt als $ und Hexadezimalziffern"),
    ("txtBlauH", "Blau Hintergrund Wert", TEXT,
     "Blauanteil der Hintergrundfarbe als Zahl, 0 bis 255, "
     "oder eingefügt als $ und Hexadezimalziffern"),
    ("txtHintergrund", "Hintergrund rgb", TEXT,
     "Hintergrundfarbe in rgb-Schreibweise zum Kopieren"),
    ("txtHintergrundHex", "Hintergrund hex", TEXT,
     "Hintergrundfarbe in Hex-Schreibweise zum Kopieren"),
]

# The accessible names of the whole-colour swatches.
SWATCH_NAMES = {"pnlVordergrund": "Vordergrundfarbe", "pnlHintergrund": "Hintergrundfarbe"}

# The preview's caption as a screen reader meets it: its name, distinct from
# the foreground group's, and its description, which gives both colours.
PREVIEW_NAME = "Vorschau Vordergrund auf Hintergrund"


def preview_description(foreground, background):
    return "Vordergrund rgb(%d,%d,%d); auf Hintergrund rgb(%d,%d,%d);" % (
        tuple(foreground) + tuple(background))
