#include "app/quelbrin_unit.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <map>
#include <variant>

#include "app/application.h"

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

// One colour group's controls inside its group box, in definition order.
std::vector<ControlDefinition> GroupDefinition(bool foreground) {
  const char* group = foreground ? "groupVordergrund" : "groupHintergrund";
  const int start = foreground ? 0 : 255;
  const auto pick = [foreground](ControlDefinition fore, ControlDefinition back) {
    return foreground ? fore : back;
  };
  struct Row {
    ControlDefinition fore, back;
  };
  const Row rows[] = {
      {{QUELBRIN_FIELD(sbRotV), group, {56, 16, 17, 169}, start, ""},
       {QUELBRIN_FIELD(sbRotH), group, {56, 16, 17, 169}, start, ""}},
      {{QUELBRIN_FIELD(sbGruenV), group, {128, 16, 17, 169}, start, ""},
       {QUELBRIN_FIELD(sbGruenH), group, {128, 16, 17, 169}, start, ""}},
      {{QUELBRIN_FIELD(sbBlauV), group, {200, 16, 17, 169}, start, ""},
       {QUELBRIN_FIELD(sbBlauH), group, {200, 16, 17, 169}, start, ""}},
      {{QUELBRIN_FIELD(txtRotV), group, {8, 192, 65, 21}, 0, "0"},
       {QUELBRIN_FIELD(txtRotH), group, {8, 192, 65, 21}, 0, "0"}},
      {{QUELBRIN_FIELD(txtGruenV), group, {80, 192, 65, 21}, 0, "0"},
       {QUELBRIN_FIELD(txtGruenH), group, {80, 192, 65, 21}, 0, "0"}},
      {{QUELBRIN_FIELD(txtBlauV), group, {152, 192, 65, 21}, 0, "0"},
       {QUELBRIN_FIELD(txtBlauH), group, {152, 192, 65, 21}, 0, "0"}},
      {{QUELBRIN_FIELD(pnlRotV), group, {8, 16, 49, 169}, 0, ""},
       {QUELBRIN_FIELD(pnlRotH), group, {8, 16, 49, 169}, 0, ""}},
      {{QUELBRIN_FIELD(pnlGruenV), group, {80, 16, 49, 169}, 0, ""},
       {QUELBRIN_FIELD(pnlGruenH), group, {80, 16, 49, 169}, 0, ""}},
      {{QUELBRIN_FIELD(pnlBlauV), group, {152, 16, 49, 169}, 0, ""},
       {QUELBRIN_FIELD(pnlBlauH), group, {152, 16, 49, 169}, 0, ""}},
      {{QUELBRIN_FIELD(pnlVordergrund), group, {224, 16, 57, 201}, 0, ""},
       {QUELBRIN_FIELD(pnlHintergrund), group, {224, 16, 57, 201}, 0, ""}},
      {{QUELBRIN_FIELD(txtVordergrund), group, {8, 224, 273, 21}, 0, ""},
       {QUELBRIN_FIELD(txtHintergrund), group, {8, 224, 273, 21}, 0, ""}},
      {{QUELBRIN_FIELD(txtVordergrundHex), group, {8, 248, 273, 21}, 0, ""},
       {QUELBRIN_FIELD(txtHintergrundHex), group, {8, 248, 273, 21}, 0, ""}},
  };
  std::vector<ControlDefinition> out;
  for (const Row& row : rows) out.push_back(pick(row.fore, row.back));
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
  static const bool accessibleAsWindow = (QAccessible::installFactory(WindowAccessible), true);
  (void)accessibleAsWindow;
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

  content_ = new QWidget;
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
          if constexpr (std::is_same_v<Widget, QGroupBox>) {
            w = new EtchedGroupBox(QString::fromLatin1(d.text), parent);
          } else if constexpr (std::is_same_v<Widget, ChannelScrollBar>) {
            w = new ChannelScrollBar(parent);
            w->setValue(d.position);
          } else if constexpr (std::is_same_v<Widget, ChannelEdit>) {
            w = new ChannelEdit(parent);
            w->setText(QString::fromLatin1(d.text));
          } else if constexpr (std::is_same_v<Widget, ColourPanel>) {
            w = new ColourPanel(parent);
          } else {
            w = new SampleLabel(QString::fromLatin1(d.text), static_cast<ColourPanel*>(parent));
          }
          this->*field = w;
          return w;
        },
        d.field);
    widget->setObjectName(QString::fromLatin1(d.name));
    widget->move(geometry.topLeft());
    if (auto* label = dynamic_cast<SampleLabel*>(widget)) {
      // Its own font; its size follows from it.
      label->setFont(PixelFont(QStringLiteral("Arial"),
                               ScaleEdge(kLabelFontPixels, textHeight), true));
    } else if (dynamic_cast<ChannelEdit*>(widget)) {
      // An edit's height is its font's text height and its sunken border.
      widget->resize(geometry.width(), textHeight + 8);
    } else {
      widget->resize(geometry.size());
    }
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
  ApplyOuterGeometry();
}

bool TformQuelbrin::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
      ApplyOuterGeometry();
      break;
    default:
      break;
  }
  return QScrollArea::event(event);
}

// The stored size is the outer one, frame included. Once the platform tells
// how wide its frame is, the client area shrinks by it, once.
void TformQuelbrin::ApplyOuterGeometry() {
  if (outerGeometryApplied_ || !isVisible() || windowState() != Qt::WindowNoState) return;
  const QWindow* window = windowHandle();
  if (window == nullptr) return;
  const QMargins frame = window->frameMargins();
  if (frame.isNull()) return;
  outerGeometryApplied_ = true;
  resize(kOuterGeometry.width() - frame.left() - frame.right(),
         kOuterGeometry.height() - frame.top() - frame.bottom());
  move(kOuterGeometry.topLeft());
}

}  // namespace QuelbrinUnit
