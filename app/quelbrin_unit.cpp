#include "app/quelbrin_unit.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <map>
#include <type_traits>
#include <variant>

#include "app/application.h"
#include "app/frame_extents.h"

namespace QuelbrinUnit {

TformQuelbrin* formQuelbrin = nullptr;

namespace {

// Where the window's outer frame stands and how large it is, in pixels.
constexpr QRect kOuterGeometry(432, 194, 589, 433);
// The layout below was made where the window font's text height was this, on
// a screen of this many pixels per inch.
constexpr int kDesignTextHeight = 13;
constexpr int kDesignPixelsPerInch = 96;
constexpr int kWindowFontPixels = 11;
constexpr int kLabelFontPixels = 64;

// A control's field in the window; its type says what kind of control it is.
using Field = std::variant<QGroupBox* TformQuelbrin::*, ChannelScrollBar* TformQuelbrin::*,
                           ChannelEdit* TformQuelbrin::*, ColourPanel* TformQuelbrin::*,
                           SampleLabel* TformQuelbrin::*>;

struct ControlDefinition {
  Field field;
  const char* name;
  const char* parent;  // nullptr: the window itself
  QRect geometry;      // relative to the parent, at the design text height
  int position;        // scroll bars
  const char* text;    // edits' text, group boxes' and the label's caption
};

#define QUELBRIN_FIELD(name) Field(&TformQuelbrin::name), #name

// Both colour groups have one layout inside their group box; the rows stand
// in definition order.
struct GroupRow {
  Field fore;
  const char* foreName;
  Field back;
  const char* backName;
  QRect geometry;
  const char* text;
};

const GroupRow kGroupRows[] = {
    {QUELBRIN_FIELD(sbRotV), QUELBRIN_FIELD(sbRotH), {56, 16, 17, 169}, ""},
    {QUELBRIN_FIELD(sbGruenV), QUELBRIN_FIELD(sbGruenH), {128, 16, 17, 169}, ""},
    {QUELBRIN_FIELD(sbBlauV), QUELBRIN_FIELD(sbBlauH), {200, 16, 17, 169}, ""},
    {QUELBRIN_FIELD(txtRotV), QUELBRIN_FIELD(txtRotH), {8, 192, 65, 21}, "0"},
    {QUELBRIN_FIELD(txtGruenV), QUELBRIN_FIELD(txtGruenH), {80, 192, 65, 21}, "0"},
    {QUELBRIN_FIELD(txtBlauV), QUELBRIN_FIELD(txtBlauH), {152, 192, 65, 21}, "0"},
    {QUELBRIN_FIELD(pnlRotV), QUELBRIN_FIELD(pnlRotH), {8, 16, 49, 169}, ""},
    {QUELBRIN_FIELD(pnlGruenV), QUELBRIN_FIELD(pnlGruenH), {80, 16, 49, 169}, ""},
    {QUELBRIN_FIELD(pnlBlauV), QUELBRIN_FIELD(pnlBlauH), {152, 16, 49, 169}, ""},
    {QUELBRIN_FIELD(pnlVordergrund), QUELBRIN_FIELD(pnlHintergrund), {224, 16, 57, 201}, ""},
    {QUELBRIN_FIELD(txtVordergrund), QUELBRIN_FIELD(txtHintergrund), {8, 224, 273, 21}, ""},
    {QUELBRIN_FIELD(txtVordergrundHex), QUELBRIN_FIELD(txtHintergrundHex), {8, 248, 273, 21}, ""},
};

// One colour group's controls; the background's scroll bars start at 255.
std::vector<ControlDefinition> GroupDefinition(bool foreground) {
  const char* group = foreground ? "groupVordergrund" : "groupHintergrund";
  const int start = foreground ? 0 : 255;
  std::vector<ControlDefinition> out;
  for (const GroupRow& row : kGroupRows)
    out.push_back({foreground ? row.fore : row.back, foreground ? row.foreName : row.backName,
                   group, row.geometry, start, row.text});
  return out;
}

// The whole window definition, depth first in definition order.
std::vector<ControlDefinition> WindowDefinition() {
  std::vector<ControlDefinition> all;
  all.push_back({QUELBRIN_FIELD(groupVordergrund), nullptr, {0, 0, 289, 281}, 0, "Vordergrund"});
  for (const auto& c : GroupDefinition(true)) all.push_back(c);
  all.push_back({QUELBRIN_FIELD(groupHintergrund), nullptr, {288, 0, 289, 281}, 0, "Hintergrund"});
  for (const auto& c : GroupDefinition(false)) all.push_back(c);
  all.push_back({QUELBRIN_FIELD(pnlErgebnis), nullptr, {0, 280, 577, 113}, 0, ""});
  all.push_back({QUELBRIN_FIELD(lblVordergrund), "pnlErgebnis", {88, 32, 388, 75}, 0, "Vordergrund"});
  return all;
}

#undef QUELBRIN_FIELD

// What a screen reader says of a control. The swatches and the preview tell
// their colour in their description, which follows every change.
struct AccessibleText {
  const char* control;
  const char* name;
  const char* description;
};

constexpr AccessibleText kAccessibleTexts[] = {
    {"sbRotV", "Rot Vordergrund", "Rotanteil der Vordergrundfarbe, 0 bis 255"},
    {"sbGruenV", "Grün Vordergrund", "Grünanteil der Vordergrundfarbe, 0 bis 255"},
    {"sbBlauV", "Blau Vordergrund", "Blauanteil der Vordergrundfarbe, 0 bis 255"},
    {"txtRotV", "Rot Vordergrund Wert", "Rotanteil der Vordergrundfarbe als Zahl, 0 bis 255 oder $ und Hexadezimalziffern"},
    {"txtGruenV", "Grün Vordergrund Wert", "Grünanteil der Vordergrundfarbe als Zahl, 0 bis 255 oder $ und Hexadezimalziffern"},
    {"txtBlauV", "Blau Vordergrund Wert", "Blauanteil der Vordergrundfarbe als Zahl, 0 bis 255 oder $ und Hexadezimalziffern"},
    {"txtVordergrund", "Vordergrund rgb", "Vordergrundfarbe in rgb-Schreibweise zum Kopieren"},
    {"txtVordergrundHex", "Vordergrund hex", "Vordergrundfarbe in Hex-Schreibweise zum Kopieren"},
    {"sbRotH", "Rot Hintergrund", "Rotanteil der Hintergrundfarbe, 0 bis 255"},
    {"sbGruenH", "Grün Hintergrund", "Grünanteil der Hintergrundfarbe, 0 bis 255"},
    {"sbBlauH", "Blau Hintergrund", "Blauanteil der Hintergrundfarbe, 0 bis 255"},
    {"txtRotH", "Rot Hintergrund Wert", "Rotanteil der Hintergrundfarbe als Zahl, 0 bis 255 oder $ und Hexadezimalziffern"},
    {"txtGruenH", "Grün Hintergrund Wert", "Grünanteil der Hintergrundfarbe als Zahl, 0 bis 255 oder $ und Hexadezimalziffern"},
    {"txtBlauH", "Blau Hintergrund Wert", "Blauanteil der Hintergrundfarbe als Zahl, 0 bis 255 oder $ und Hexadezimalziffern"},
    {"txtHintergrund", "Hintergrund rgb", "Hintergrundfarbe in rgb-Schreibweise zum Kopieren"},
    {"txtHintergrundHex", "Hintergrund hex", "Hintergrundfarbe in Hex-Schreibweise zum Kopieren"},
    {"pnlRotV", "Rotanteil Vordergrund", nullptr},
    {"pnlGruenV", "Grünanteil Vordergrund", nullptr},
    {"pnlBlauV", "Blauanteil Vordergrund", nullptr},
    {"pnlVordergrund", "Vordergrundfarbe", nullptr},
    {"pnlRotH", "Rotanteil Hintergrund", nullptr},
    {"pnlGruenH", "Grünanteil Hintergrund", nullptr},
    {"pnlBlauH", "Blauanteil Hintergrund", nullptr},
    {"pnlHintergrund", "Hintergrundfarbe", nullptr},
    {"pnlErgebnis", "Vorschau", nullptr},
    {"lblVordergrund", "Vordergrund", nullptr},
};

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

// Screen readers see the window as a window with its caption, not as the
// scroll area that carries its content.
QAccessibleInterface* WindowAccessible(const QString&, QObject* object) {
  if (auto* form = dynamic_cast<TformQuelbrin*>(object))
    return new QAccessibleWidget(form, QAccessible::Window);
  return nullptr;
}

}  // namespace

TformQuelbrin::TformQuelbrin() {
  static const bool accessibleAsWindow = [] {
    QAccessible::installFactory(WindowAccessible);
    return true;
  }();
  Q_UNUSED(accessibleAsWindow);
  setWindowTitle(QStringLiteral("Quelbriner"));
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Where the window is larger than its content, the rest is button face.
  viewport()->setBackgroundRole(QPalette::Button);
  viewport()->setAutoFillBackground(true);
  move(kOuterGeometry.topLeft());
  resize(kOuterGeometry.size());
}

TformQuelbrin::~TformQuelbrin() {
  // Unbind before the controls go, so no handler runs while they are torn
  // down, and stop following the focus, which moves while they are.
  disconnect(focusFollower_);
  picker_.reset();
  if (formQuelbrin == this) formQuelbrin = nullptr;
}

void TformQuelbrin::ApplyDefinition(int pixelsPerInch) {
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

  std::map<QString, QWidget*> byName;
  QRect extent;
  for (const ControlDefinition& d : WindowDefinition()) {
    QWidget* parent = d.parent ? byName.at(QString::fromLatin1(d.parent)) : content_;
    const QRect geometry = ScaleRect(d.geometry, textHeight);
    QWidget* widget = std::visit(
        [&](auto field) -> QWidget* {
          using Widget = std::remove_pointer_t<std::remove_reference_t<decltype(this->*field)>>;
          Widget* w = nullptr;
          QSize size = geometry.size();
          if constexpr (std::is_same_v<Widget, QGroupBox>) {
            w = new EtchedGroupBox(QString::fromLatin1(d.text), parent);
          } else if constexpr (std::is_same_v<Widget, ChannelScrollBar>) {
            w = new ChannelScrollBar(parent);
            w->setValue(d.position);
          } else if constexpr (std::is_same_v<Widget, ChannelEdit>) {
            w = new ChannelEdit(parent);
            w->setText(QString::fromLatin1(d.text));
            // An edit is as high as its font's text and its sunken border.
            size.setHeight(textHeight + 8);
          } else if constexpr (std::is_same_v<Widget, ColourPanel>) {
            w = new ColourPanel(parent);
          } else {
            w = new SampleLabel(QString::fromLatin1(d.text), static_cast<ColourPanel*>(parent));
            // Its own font, from which it takes its size.
            w->setFont(
                PixelFont(QStringLiteral("Arial"), ScaleEdge(kLabelFontPixels, textHeight), true));
            size = w->size();
          }
          w->setObjectName(QString::fromLatin1(d.name));
          w->move(geometry.topLeft());
          w->resize(size);
          this->*field = w;
          return w;
        },
        d.field);
    byName[widget->objectName()] = widget;
    if (parent == content_) extent = extent.united(widget->geometry());
  }
  for (const AccessibleText& text : kAccessibleTexts) {
    QWidget* widget = byName.at(QString::fromLatin1(text.control));
    widget->setAccessibleName(QString::fromUtf8(text.name));
    if (text.description) widget->setAccessibleDescription(QString::fromUtf8(text.description));
  }
  content_->resize(extent.right() + 1, extent.bottom() + 1);
  setWidget(content_);

  const std::vector<QWidget*> order = FocusOrder();
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  focusFollower_ = connect(qApp, &QApplication::focusChanged, this,
                           [this](QWidget*, QWidget* now) { ScrollIntoView(now); });

  picker_ = std::make_unique<colour::TformQuelbrin>(colour::PickerControls{
      *sbRotV,        *sbGruenV,      *sbBlauV,        *txtRotV,        *txtGruenV,
      *txtBlauV,      *pnlRotV,       *pnlGruenV,      *pnlBlauV,       *pnlVordergrund,
      *sbRotH,        *sbGruenH,      *sbBlauH,        *txtRotH,        *txtGruenH,
      *txtBlauH,      *pnlRotH,       *pnlGruenH,      *pnlBlauH,       *pnlHintergrund,
      *pnlErgebnis,   *lblVordergrund, *txtVordergrund, *txtHintergrund, *txtVordergrundHex,
      *txtHintergrundHex});
}

void TformQuelbrin::RaiseCreate() {
  RaiseChange([this](colour::Control& sender) { picker_->FormCreate(sender); }, *this);
}

std::vector<QWidget*> TformQuelbrin::FocusOrder() const {
  return {sbRotV,   sbGruenV,       sbBlauV,          txtRotV,  txtGruenV,      txtBlauV,
          txtVordergrund, txtVordergrundHex, sbRotH, sbGruenH, sbBlauH,      txtRotH,
          txtGruenH, txtBlauH,      txtHintergrund,   txtHintergrundHex};
}

bool TformQuelbrin::focusNextPrevChild(bool next) {
  // QScrollArea's own version scrolls with a margin; the focus change itself
  // scrolls by the least amount (ScrollIntoView).
  return QWidget::focusNextPrevChild(next);
}

void TformQuelbrin::ScrollIntoView(QWidget* focused) {
  if (focused != nullptr && content_ != nullptr && content_->isAncestorOf(focused))
    ensureWidgetVisible(focused, 0, 0);
}

void TformQuelbrin::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  ApplyOuterGeometry(false);
}

// The window's own scroll bars follow the mouse and the focus only. A key
// that the focused control leaves alone (Up or Page Down in an edit) reaches
// the window as well, and must not scroll the content from under it.
void TformQuelbrin::keyPressEvent(QKeyEvent* event) { event->ignore(); }

// What the window manager says of the window's state comes here first, before
// Qt passes it on: a window that it maps minimised or maximised (a window
// rule) must not be sized while Qt still thinks it normal, since sizing asks
// for the normal state. After a restore from maximised, the frame of the
// normal state is the one the window manager reports a moment later, not the
// maximised frame that Qt still holds by then.
bool TformQuelbrin::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  if (const auto report = ReportIn(*this, eventType, message)) {
    if (report->kind == WindowManagerReport::Kind::State) {
      if (maximizedByWindowManager_ && !report->maximized) awaitingRestoredFrame_ = true;
      maximizedByWindowManager_ = report->maximized;
      hiddenByWindowManager_ = report->hidden;
    } else if (awaitingRestoredFrame_ && !maximizedByWindowManager_) {
      awaitingRestoredFrame_ = false;
      if (!outerGeometryApplied_) SetOuterGeometry(report->frame);
    }
  }
  return QScrollArea::nativeEvent(eventType, message, result);
}

bool TformQuelbrin::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
      ApplyOuterGeometry(false);
      break;
    case QEvent::WindowActivate:
      ApplyOuterGeometry(true);
      break;
    default:
      break;
  }
  return QScrollArea::event(event);
}

// The stored size is the outer one, frame included. The first time the
// window stands in the normal state and the platform tells how wide its frame
// is, the client area shrinks by it, once: at the first showing, or when a
// window that the window manager mapped maximised or minimised is first
// restored. A platform that has told of no frame by the first activation in
// the normal state has none. Later moves and resizes are the user's.
void TformQuelbrin::ApplyOuterGeometry(bool lastChance) {
  if (outerGeometryApplied_ || !isVisible() || windowState() != Qt::WindowNoState ||
      maximizedByWindowManager_ || hiddenByWindowManager_ || awaitingRestoredFrame_)
    return;
  const QWindow* window = windowHandle();
  const QMargins frame = window ? window->frameMargins() : QMargins();
  if (frame.isNull()) {
    outerGeometryApplied_ = lastChance;
    return;
  }
  SetOuterGeometry(frame);
}

void TformQuelbrin::SetOuterGeometry(const QMargins& frame) {
  outerGeometryApplied_ = true;
  // The client area itself, placed inside the frame: Qt's own placing of the
  // frame would go by the frame it last read.
  setGeometry(kOuterGeometry - frame);
}

}  // namespace QuelbrinUnit
