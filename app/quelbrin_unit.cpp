#include "app/quelbrin_unit.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/drawn_frame.h"
#include "app/frame_extents.h"

namespace QuelbrinUnit {

TformQuelbrin* formQuelbrin = nullptr;

namespace {

// Where the window's outer frame stands and how large it is, in pixels.
constexpr QRect kOuterGeometry(432, 194, 589, 433);
// How long the window waits before its first mapping for the window manager
// to tell its frame; one that offers to tell answers at once.
constexpr int kFrameAnswerLimitMs = 200;
// The layout below was made where the window font's text height was this, on
// a screen of this many pixels per inch.
constexpr int kDesignTextHeight = 13;
constexpr int kDesignPixelsPerInch = 96;
constexpr int kWindowFontPixels = 11;
constexpr int kLabelFontPixels = 64;

using F = TformQuelbrin;

// The controls that hold others, and the window's content, which holds the
// rest.
enum class Container { None, Window, groupVordergrund, groupHintergrund, pnlErgebnis };
constexpr int kContainers = static_cast<int>(Container::pnlErgebnis) + 1;

// One control of the window definition. Exactly one of the fields names the
// window's field that the control goes into; its type is the control's kind.
struct ControlDefinition {
  const char* name;
  EtchedGroupBox* F::*groupBox = nullptr;
  ChannelScrollBar* F::*scrollBar = nullptr;
  ChannelEdit* F::*edit = nullptr;
  ColourPanel* F::*panel = nullptr;
  SampleLabel* F::*label = nullptr;
  Container parent = Container::Window;
  Container holds = Container::None;  // the container that this control is
  QRect geometry;  // relative to the parent, at the design text height
  // Stored values: a scroll bar's position; an edit's text, a group box's or
  // the label's caption.
  int position = 0;
  const char* text = "";
  int tabOrder = 0;  // among the parent's children
  // What a screen reader says of it. The swatches tell their colour in their
  // description, the preview's caption both colours; it follows every
  // change.
  const char* accessibleName = "";
  const char* accessibleDescription = nullptr;
};

// The window definition, depth first in definition order; within every
// parent the tab orders follow the definition order.
constexpr ControlDefinition kDefinition[] = {
    {.name = "groupVordergrund", .groupBox = &F::groupVordergrund,
     .holds = Container::groupVordergrund, .geometry = {0, 0, 289, 281},
     .text = "Vordergrund", .tabOrder = 0},
    {.name = "sbRotV", .scrollBar = &F::sbRotV, .parent = Container::groupVordergrund,
     .geometry = {56, 16, 17, 169}, .tabOrder = 0, .accessibleName = "Rot Vordergrund",
     .accessibleDescription = "Rotanteil der Vordergrundfarbe, 0 bis 255"},
    {.name = "sbGruenV", .scrollBar = &F::sbGruenV, .parent = Container::groupVordergrund,
     .geometry = {128, 16, 17, 169}, .tabOrder = 1, .accessibleName = "Grün Vordergrund",
     .accessibleDescription = "Grünanteil der Vordergrundfarbe, 0 bis 255"},
    {.name = "sbBlauV", .scrollBar = &F::sbBlauV, .parent = Container::groupVordergrund,
     .geometry = {200, 16, 17, 169}, .tabOrder = 2, .accessibleName = "Blau Vordergrund",
     .accessibleDescription = "Blauanteil der Vordergrundfarbe, 0 bis 255"},
    {.name = "txtRotV", .edit = &F::txtRotV, .parent = Container::groupVordergrund,
     .geometry = {8, 192, 65, 21}, .text = "0", .tabOrder = 3,
     .accessibleName = "Rot Vordergrund Wert",
     .accessibleDescription =
         "Rotanteil der Vordergrundfarbe als Zahl, 0 bis 255, "
         "oder eingefügt als $ und Hexadezimalziffern"},
    {.name = "txtGruenV", .edit = &F::txtGruenV, .parent = Container::groupVordergrund,
     .geometry = {80, 192, 65, 21}, .text = "0", .tabOrder = 4,
     .accessibleName = "Grün Vordergrund Wert",
     .accessibleDescription =
         "Grünanteil der Vordergrundfarbe als Zahl, 0 bis 255, "
         "oder eingefügt als $ und Hexadezimalziffern"},
    {.name = "txtBlauV", .edit = &F::txtBlauV, .parent = Container::groupVordergrund,
     .geometry = {152, 192, 65, 21}, .text = "0", .tabOrder = 5,
     .accessibleName = "Blau Vordergrund Wert",
     .accessibleDescription =
         "Blauanteil der Vordergrundfarbe als Zahl, 0 bis 255, "
         "oder eingefügt als $ und Hexadezimalziffern"},
    {.name = "pnlRotV", .panel = &F::pnlRotV, .parent = Container::groupVordergrund,
     .geometry = {8, 16, 49, 169}, .tabOrder = 6, .accessibleName = "Rotanteil Vordergrund"},
    {.name = "pnlGruenV", .panel = &F::pnlGruenV, .parent = Container::groupVordergrund,
     .geometry = {80, 16, 49, 169}, .tabOrder = 7, .accessibleName = "Grünanteil Vordergrund"},
    {.name = "pnlBlauV", .panel = &F::pnlBlauV, .parent = Container::groupVordergrund,
     .geometry = {152, 16, 49, 169}, .tabOrder = 8, .accessibleName = "Blauanteil Vordergrund"},
    {.name = "pnlVordergrund", .panel = &F::pnlVordergrund, .parent = Container::groupVordergrund,
     .geometry = {224, 16, 57, 201}, .tabOrder = 9, .accessibleName = "Vordergrundfarbe"},
    {.name = "txtVordergrund", .edit = &F::txtVordergrund, .parent = Container::groupVordergrund,
     .geometry = {8, 224, 273, 21}, .tabOrder = 10, .accessibleName = "Vordergrund rgb",
     .accessibleDescription = "Vordergrundfarbe in rgb-Schreibweise zum Kopieren"},
    {.name = "txtVordergrundHex", .edit = &F::txtVordergrundHex,
     .parent = Container::groupVordergrund, .geometry = {8, 248, 273, 21}, .tabOrder = 11,
     .accessibleName = "Vordergrund hex",
     .accessibleDescription = "Vordergrundfarbe in Hex-Schreibweise zum Kopieren"},
    {.name = "groupHintergrund", .groupBox = &F::groupHintergrund,
     .holds = Container::groupHintergrund, .geometry = {288, 0, 289, 281}, .text = "Hintergrund", .tabOrder = 1},
    {.name = "sbRotH", .scrollBar = &F::sbRotH, .parent = Container::groupHintergrund,
     .geometry = {56, 16, 17, 169}, .position = 255, .tabOrder = 0,
     .accessibleName = "Rot Hintergrund",
     .accessibleDescription = "Rotanteil der Hintergrundfarbe, 0 bis 255"},
    {.name = "sbGruenH", .scrollBar = &F::sbGruenH, .parent = Container::groupHintergrund,
     .geometry = {128, 16, 17, 169}, .position = 255, .tabOrder = 1,
     .accessibleName = "Grün Hintergrund",
     .accessibleDescription = "Grünanteil der Hintergrundfarbe, 0 bis 255"},
    {.name = "sbBlauH", .scrollBar = &F::sbBlauH, .parent = Container::groupHintergrund,
     .geometry = {200, 16, 17, 169}, .position = 255, .tabOrder = 2,
     .accessibleName = "Blau Hintergrund",
     .accessibleDescription = "Blauanteil der Hintergrundfarbe, 0 bis 255"},
    {.name = "txtRotH", .edit = &F::txtRotH, .parent = Container::groupHintergrund,
     .geometry = {8, 192, 65, 21}, .text = "0", .tabOrder = 3,
     .accessibleName = "Rot Hintergrund Wert",
     .accessibleDescription =
         "Rotanteil der Hintergrundfarbe als Zahl, 0 bis 255, "
         "oder eingefügt als $ und Hexadezimalziffern"},
    {.name = "txtGruenH", .edit = &F::txtGruenH, .parent = Container::groupHintergrund,
     .geometry = {80, 192, 65, 21}, .text = "0", .tabOrder = 4,
     .accessibleName = "Grün Hintergrund Wert",
     .accessibleDescription =
         "Grünanteil der Hintergrundfarbe als Zahl, 0 bis 255, "
         "oder eingefügt als $ und Hexadezimalziffern"},
    {.name = "txtBlauH", .edit = &F::txtBlauH, .parent = Container::groupHintergrund,
     .geometry = {152, 192, 65, 21}, .text = "0", .tabOrder = 5,
     .accessibleName = "Blau Hintergrund Wert",
     .accessibleDescription =
         "Blauanteil der Hintergrundfarbe als Zahl, 0 bis 255, "
         "oder eingefügt als $ und Hexadezimalziffern"},
    {.name = "pnlRotH", .panel = &F::pnlRotH, .parent = Container::groupHintergrund,
     .geometry = {8, 16, 49, 169}, .tabOrder = 6, .accessibleName = "Rotanteil Hintergrund"},
    {.name = "pnlGruenH", .panel = &F::pnlGruenH, .parent = Container::groupHintergrund,
     .geometry = {80, 16, 49, 169}, .tabOrder = 7, .accessibleName = "Grünanteil Hintergrund"},
    {.name = "pnlBlauH", .panel = &F::pnlBlauH, .parent = Container::groupHintergrund,
     .geometry = {152, 16, 49, 169}, .tabOrder = 8, .accessibleName = "Blauanteil Hintergrund"},
    {.name = "pnlHintergrund", .panel = &F::pnlHintergrund, .parent = Container::groupHintergrund,
     .geometry = {224, 16, 57, 201}, .tabOrder = 9, .accessibleName = "Hintergrundfarbe"},
    {.name = "txtHintergrund", .edit = &F::txtHintergrund, .parent = Container::groupHintergrund,
     .geometry = {8, 224, 273, 21}, .tabOrder = 10, .accessibleName = "Hintergrund rgb",
     .accessibleDescription = "Hintergrundfarbe in rgb-Schreibweise zum Kopieren"},
    {.name = "txtHintergrundHex", .edit = &F::txtHintergrundHex,
     .parent = Container::groupHintergrund, .geometry = {8, 248, 273, 21}, .tabOrder = 11,
     .accessibleName = "Hintergrund hex",
     .accessibleDescription = "Hintergrundfarbe in Hex-Schreibweise zum Kopieren"},
    {.name = "pnlErgebnis", .panel = &F::pnlErgebnis, .holds = Container::pnlErgebnis,
     .geometry = {0, 280, 577, 113},
     .tabOrder = 2, .accessibleName = "Vorschau"},
    {.name = "lblVordergrund", .label = &F::lblVordergrund, .parent = Container::pnlErgebnis,
     .geometry = {88, 32, 388, 75}, .text = "Vordergrund",
     .accessibleName = "Vorschau Vordergrund auf Hintergrund"},
};

// The content's size as designed: how far the window's own controls reach at
// the design text height. The client area is never less, whatever frame the
// window manager puts around it.
constexpr QSize DesignedContent() {
  QSize reach;
  for (const ControlDefinition& d : kDefinition)
    if (d.parent == Container::Window)
      reach = reach.expandedTo(QSize(d.geometry.x() + d.geometry.width(),
                                     d.geometry.y() + d.geometry.height()));
  return reach;
}

// The window's field that holds the control of a definition.
QWidget* FieldOf(const TformQuelbrin& form, const ControlDefinition& d) {
  if (d.groupBox) return form.*d.groupBox;
  if (d.scrollBar) return form.*d.scrollBar;
  if (d.edit) return form.*d.edit;
  if (d.panel) return form.*d.panel;
  return form.*d.label;
}

// Scales one edge so that edges that met still meet.
int ScaleEdge(int edge, int textHeight) {
  return static_cast<int>(std::lround(static_cast<double>(edge) * textHeight / kDesignTextHeight));
}

QRect ScaleRect(const QRect& r, int textHeight) {
  const int left = ScaleEdge(r.left(), textHeight);
  const int top = ScaleEdge(r.top(), textHeight);
  const int right = ScaleEdge(r.left() + r.width(), textHeight);
  const int bottom = ScaleEdge(r.top() + r.height(), textHeight);
  return QRect(left, top, right - left, bottom - top);
}

QFont PixelFont(const QString& family, int pixels, bool bold) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// The available area of the screen that a window at `outer` opens on: the
// one under its middle, else the primary one; nothing where Qt knows none.
// A new window opens on the primary screen's desktop, so only the screens
// of that desktop count: the screen of another X screen (":0.1") covers the
// same places in another root window.
QRect AvailableAreaAt(const QRect& outer) {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return QRect();
  const QScreen* screen = primary->virtualSiblingAt(outer.center());
  if (screen == nullptr) screen = primary;
  return screen->availableGeometry();
}

// Screen readers see the window as a window with its caption, not as the
// scroll area that carries its content.
QAccessibleInterface* WindowAccessible(const QString&, QObject* object) {
  if (auto* form = dynamic_cast<TformQuelbrin*>(object))
    return new QAccessibleWidget(form, QAccessible::Window);
  return nullptr;
}

}  // namespace

TformQuelbrin::TformQuelbrin()
    : placement_(kOuterGeometry, DesignedContent(), AvailableAreaAt(kOuterGeometry)) {
  // Installed once, for every window: Qt asks the factories in turn.
  static const bool accessibleFactories = [] {
    QAccessible::installFactory(WindowAccessible);
    QAccessible::installFactory(ControlAccessibleFactory);
    return true;
  }();
  Q_UNUSED(accessibleFactories);
  setWindowTitle(QStringLiteral("Quelbriner"));
  // Named outright: Qt 6.11 names a window after its title only once the
  // window is shown, and a screen reader may ask before.
  setAccessibleName(windowTitle());
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Where the window is larger than its content, the rest is button face.
  viewport()->setBackgroundRole(QPalette::Button);
  viewport()->setAutoFillBackground(true);
  move(placement_.Outer().topLeft());
  resize(placement_.Outer().size());
}

TformQuelbrin::~TformQuelbrin() {
  // Unbind before the controls go, so no handler runs while they are torn
  // down, and stop following the focus, which moves while they are.
  disconnect(focusFollower_);
  picker_.reset();
  if (formQuelbrin == this) formQuelbrin = nullptr;
}

void TformQuelbrin::ApplyDefinition(int pixelsPerInch) {
  if (picker_) return;
  // Under X11 the window manager is asked for the frame as soon as the
  // native window exists, and answers while the controls are made and the
  // creation event runs; the first show reads the answer (event()).
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    winId();  // the native window, still hidden
    frameQuestion_ = std::make_unique<FrameQuestion>(*this);
  }
  if (pixelsPerInch <= 0) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    pixelsPerInch =
        screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : kDesignPixelsPerInch;
  }
  QFont windowFont = PixelFont(QStringLiteral("MS Sans Serif"), kWindowFontPixels, false);
  if (pixelsPerInch != kDesignPixelsPerInch)
    windowFont.setPixelSize(static_cast<int>(
        std::lround(static_cast<double>(kWindowFontPixels) * pixelsPerInch / kDesignPixelsPerInch)));
  setFont(windowFont);
  // The scaling follows the text height of the font actually used, so a
  // substitute for a missing font is laid out by its own measure.
  const int textHeight = QFontMetrics(windowFont).height();

  content_ = new QWidget(this);
  content_->setBackgroundRole(QPalette::Button);
  content_->setAutoFillBackground(true);

  std::array<QWidget*, kContainers> containers{};
  containers[static_cast<int>(Container::Window)] = content_;
  QRect extent;
  for (const ControlDefinition& d : kDefinition) {
    QWidget* parent = containers[static_cast<int>(d.parent)];
    const QRect geometry = ScaleRect(d.geometry, textHeight);
    QSize size = geometry.size();
    if (d.groupBox) {
      this->*d.groupBox = new EtchedGroupBox(QString::fromLatin1(d.text), parent);
    } else if (d.scrollBar) {
      // The bar's range is in place, so a stored 255 is not clamped.
      (this->*d.scrollBar = new ChannelScrollBar(parent))->setValue(d.position);
    } else if (d.edit) {
      (this->*d.edit = new ChannelEdit(parent))->setText(QString::fromLatin1(d.text));
      // An edit is as high as its font's text and its sunken border.
      size.setHeight(textHeight + 8);
    } else if (d.panel) {
      this->*d.panel = new ColourPanel(parent);
    } else {
      auto* label = this->*d.label =
          new SampleLabel(QString::fromLatin1(d.text), static_cast<ColourPanel*>(parent));
      // Its own font, from which it takes its size.
      label->setFont(
          PixelFont(QStringLiteral("Arial"), ScaleEdge(kLabelFontPixels, textHeight), true));
      size = label->size();
    }
    QWidget* widget = FieldOf(*this, d);
    widget->setObjectName(QString::fromLatin1(d.name));
    widget->setAccessibleName(QString::fromUtf8(d.accessibleName));
    if (d.accessibleDescription)
      widget->setAccessibleDescription(QString::fromUtf8(d.accessibleDescription));
    widget->setGeometry(QRect(geometry.topLeft(), size));
    if (d.holds != Container::None) containers[static_cast<int>(d.holds)] = widget;
    if (parent == content_) extent = extent.united(widget->geometry());
  }
  content_->resize(extent.right() + 1, extent.bottom() + 1);
  setWidget(content_);
  // A Wayland compositor tells no client the frame that it draws itself.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
    Place(placement_.FrameUntold(content_->size()));

  const std::vector<QWidget*> order = FocusOrder();
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  focusFollower_ = connect(qApp, &QApplication::focusChanged, this,
                           [this](QWidget*, QWidget* now) { ScrollIntoView(now); });

  picker_ = std::make_unique<colour::Picker>(Controls());
  onCreate_ = [this](colour::Control& sender) { picker_->FormCreate(sender); };
}

colour::PickerControls TformQuelbrin::Controls() const {
  return {
      .vordergrund = {.rot = {*sbRotV, *txtRotV, *pnlRotV},
                      .gruen = {*sbGruenV, *txtGruenV, *pnlGruenV},
                      .blau = {*sbBlauV, *txtBlauV, *pnlBlauV},
                      .pnl = *pnlVordergrund,
                      .txt = *txtVordergrund,
                      .txtHex = *txtVordergrundHex},
      .hintergrund = {.rot = {*sbRotH, *txtRotH, *pnlRotH},
                      .gruen = {*sbGruenH, *txtGruenH, *pnlGruenH},
                      .blau = {*sbBlauH, *txtBlauH, *pnlBlauH},
                      .pnl = *pnlHintergrund,
                      .txt = *txtHintergrund,
                      .txtHex = *txtHintergrundHex},
      .pnlErgebnis = *pnlErgebnis,
      .lblVordergrund = *lblVordergrund,
  };
}

void TformQuelbrin::RaiseCreate() { RaiseChange(onCreate_, *this); }

// The window's children in ascending tab order, each followed at once by its
// own children in the same way; the scroll bars and edits are the stops.
std::vector<QWidget*> TformQuelbrin::FocusOrder() const {
  std::vector<QWidget*> order;
  const auto walk = [&](const auto& self, Container container) -> void {
    std::vector<const ControlDefinition*> children;
    for (const ControlDefinition& d : kDefinition)
      if (d.parent == container) children.push_back(&d);
    std::stable_sort(children.begin(), children.end(),
                     [](const auto* a, const auto* b) { return a->tabOrder < b->tabOrder; });
    for (const ControlDefinition* d : children) {
      if (d->scrollBar || d->edit) order.push_back(FieldOf(*this, *d));
      if (d->holds != Container::None) self(self, d->holds);
    }
  };
  walk(walk, Container::Window);
  return order;
}

bool TformQuelbrin::focusNextPrevChild(bool next) {
  // QScrollArea's own version scrolls with a margin; the focus change itself
  // scrolls by the least amount (ScrollIntoView).
  return QWidget::focusNextPrevChild(next);
}

// The whole control comes into view, scrolled each way by the least amount.
// QScrollArea::ensureWidgetVisible is not used: for an edit it brings only the
// text cursor into view and leaves the rest of the edit cut off.
void TformQuelbrin::ScrollIntoView(QWidget* focused) {
  if (focused == nullptr || content_ == nullptr || !content_->isAncestorOf(focused)) return;
  const QRect control(focused->mapTo(content_, QPoint(0, 0)), focused->size());
  const auto least = [](QScrollBar* bar, int low, int high, int extent) {
    int offset = bar->value();
    if (high >= offset + extent) offset = high - extent + 1;
    if (low < offset) offset = low;
    bar->setValue(offset);  // clamps into the bar's range
  };
  least(horizontalScrollBar(), control.left(), control.right(), viewport()->width());
  least(verticalScrollBar(), control.top(), control.bottom(), viewport()->height());
}

// The window's own scroll bars follow the mouse and the focus only. A key
// that the focused control leaves alone (Up or Page Down in an edit) reaches
// the window as well, and must not scroll the content from under it.
void TformQuelbrin::keyPressEvent(QKeyEvent* event) { event->ignore(); }

// What the window manager says of the window comes here first, before Qt
// passes it on: a window that it maps minimised or maximised (a window rule)
// must not be sized while Qt still thinks it normal.
bool TformQuelbrin::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  if (const auto report = ReportIn(*this, eventType, message)) Place(placement_.Reported(*report));
  return QScrollArea::nativeEvent(eventType, message, result);
}

bool TformQuelbrin::event(QEvent* event) {
  // Qt maps the window right after its first show event. A window manager
  // that tells the frame beforehand lets the window appear at its final
  // size.
  if (event->type() == QEvent::Show && frameQuestion_) {
    const std::unique_ptr<FrameQuestion> question = std::move(frameQuestion_);
    if (const auto frame = question->Answer(*this, kFrameAnswerLimitMs))
      Place(placement_.FrameAnswered(*frame));
  }
  if (OuterPlacement::Heeds(event->type()) && !placement_.Settled())
    Place(placement_.QtEvent(event->type(), QtView()));
  return QScrollArea::event(event);
}

OuterPlacement::QtWindow TformQuelbrin::QtView() const {
  const QWindow* window = windowHandle();
  // Qt reads the frame as it now stands on the server; the state is read
  // after it, as it now stands too, so that a maximise still to be reported
  // is not taken for the normal state.
  const QMargins frame = window ? window->frameMargins() : QMargins();
  return {isVisible(), windowState() == Qt::WindowNoState, frame, DrawnFrameMayHoldShadow(),
          window != nullptr && NativeHeld(*this)};
}

void TformQuelbrin::Place(const std::optional<QRect>& client) {
  // The client area itself, placed inside the frame: Qt's own placing of the
  // frame would go by the frame it last read.
  if (!client) return;
  setGeometry(*client);
  PlaceInDevicePixels(*client);
}

// At a fractional scale the frame, counted in device pixels, rounds to
// device-independent ones, and so does the client area's place: the outer
// top left can land a device pixel from where a window asked for that place
// lands, and a window moved to fit the work area a pixel short of its edge.
// Where the window manager tells the frame in device pixels, the outer
// rectangle is fitted there, from the stored place as Qt scales a place, at
// the size that Qt has just asked for, and the client area moved inside it.
// (Qt may still round that size down by a device pixel, which leaves the
// window as far from the area's far edge.)
void TformQuelbrin::PlaceInDevicePixels(const QRect& client) {
  const std::optional<QMargins> frame = NativeFrame(*this);
  const std::optional<QSize> size = NativeSizeAsked(*this);
  if (!frame || !size) return;
  const qreal ratio = devicePixelRatioF();
  // Qt keeps a screen's top left in device pixels and scales from there.
  const QScreen* on = screen();
  const QPoint origin = on != nullptr ? on->geometry().topLeft() : QPoint();
  const auto device = [&](const QPoint& p) {
    return origin + QPoint(qRound((p.x() - origin.x()) * ratio),
                           qRound((p.y() - origin.y()) * ratio));
  };
  QRect area;
  if (on != nullptr) {
    const QRect available = on->availableGeometry();
    area = QRect(device(available.topLeft()), available.size() * ratio);
    // Scaled back from Qt's, an odd number of device pixels may be one off:
    // on a single screen, the work area as the window manager tells it.
    if (QGuiApplication::screens().size() == 1)
      if (const std::optional<QRect> work = NativeWorkArea()) area = *work;
  }
  const QRect outer = OuterPlacement::Fitted(
      QRect(device(kOuterGeometry.topLeft()), size->grownBy(*frame)), area);
  const QPoint topLeft = outer.topLeft() + QPoint(frame->left(), frame->top());
  if (topLeft != device(client.topLeft())) MoveNative(*this, topLeft);
}

}  // namespace QuelbrinUnit
