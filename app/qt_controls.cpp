#include "app/qt_controls.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "app/accessible_edit.h"
#include "colour/notation.h"

namespace QuelbrinUnit {

namespace {

struct Channels {
  int r, g, b;
};

HandlerExceptionReport& Report() {
  static HandlerExceptionReport report;
  return report;
}

Channels ChannelsOf(colour::Color color) {
  return {static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
          static_cast<int>((color >> 16) & 0xFF)};
}

// The scroll code of a Qt slider action on a vertical bar whose minimum lies
// at the top. Qt moves the thumb in one action (a drag, a wheel turn): a
// track while the thumb is held, a thumb position otherwise.
colour::ScrollCode ScrollCodeOf(int action, bool thumbHeld) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return colour::ScrollCode::LineUp;
    case QAbstractSlider::SliderSingleStepAdd: return colour::ScrollCode::LineDown;
    case QAbstractSlider::SliderPageStepSub: return colour::ScrollCode::PageUp;
    case QAbstractSlider::SliderPageStepAdd: return colour::ScrollCode::PageDown;
    case QAbstractSlider::SliderMove:
      return thumbHeld ? colour::ScrollCode::ThumbTrack : colour::ScrollCode::ThumbPosition;
    case QAbstractSlider::SliderToMinimum: return colour::ScrollCode::Top;
    case QAbstractSlider::SliderToMaximum: return colour::ScrollCode::Bottom;
    default: return colour::ScrollCode::EndScroll;
  }
}

// The edges that the controls draw themselves are filled rectangles of
// whole device pixels, never stroked lines. A pen one pixel wide is centred
// on its line, so on a scaled screen it spreads half a pixel to either side:
// at 200 % it covers one device pixel of the edge and one of its neighbour.
// And Qt's own rounding of a filled rectangle at a fractional scale need not
// meet the widget's device pixels, which it counts from the window's origin.
//
// So each border of a rectangle goes to the device pixel nearest to where the
// painter's scale puts it, counted from the window's origin as Qt counts a
// widget's device pixels: at 200 % every pixel is doubled in place; at a
// fractional scale neighbouring rectangles, of one widget or of two, share
// their borders, none leaves a gap or covers another, and a rectangle one
// pixel wide keeps at least one device pixel.
class DeviceFill {
 public:
  explicit DeviceFill(QPainter& painter) : painter_(painter), toDevice_(painter.deviceTransform()) {
    painter_.save();
    // From here the painter's own places are device pixels.
    painter_.setWorldTransform(toDevice_.inverted() * painter_.worldTransform());
  }
  ~DeviceFill() { painter_.restore(); }
  DeviceFill(const DeviceFill&) = delete;
  DeviceFill& operator=(const DeviceFill&) = delete;

  // Fills `r`, given in the widget's pixels.
  void operator()(const QRect& r, const QColor& colour) {
    const QRect device = ToDevice(r);
    if (device.isValid()) painter_.fillRect(device, colour);
  }

  // Fills every one of `rects`, given in the widget's pixels, in one go.
  void operator()(const std::vector<QRect>& rects, const QColor& colour) {
    std::vector<QRect> device;
    device.reserve(rects.size());
    for (const QRect& r : rects)
      if (const QRect d = ToDevice(r); d.isValid()) device.push_back(d);
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(colour);
    painter_.drawRects(device.data(), static_cast<int>(device.size()));
  }

 private:
  QRect ToDevice(const QRect& r) const {
    const QPointF a = toDevice_.map(QPointF(r.x(), r.y()));
    const QPointF b = toDevice_.map(QPointF(r.x() + r.width(), r.y() + r.height()));
    return QRect(QPoint(qRound(a.x()), qRound(a.y())),
                 QPoint(qRound(b.x()) - 1, qRound(b.y()) - 1));
  }

  QPainter& painter_;
  const QTransform toDevice_;
};

// Whether the widget's pixels are whole device pixels (at 100 %, 200 %, ...):
// then a part of it that is marked to repaint is exactly its device pixels,
// where at a fractional scale Qt widens it to whole device pixels, which
// reach into its neighbours.
bool WholeDevicePixels(const QWidget* widget) {
  const qreal ratio = widget->devicePixelRatio();
  return ratio == std::floor(ratio);
}

// The pixels of one row from x0 to x1, both included.
void Row(DeviceFill& fill, int x0, int x1, int y, const QColor& colour) {
  if (x1 >= x0) fill(QRect(x0, y, x1 - x0 + 1, 1), colour);
}

// The pixels of one column from y0 to y1, both included.
void Column(DeviceFill& fill, int x, int y0, int y1, const QColor& colour) {
  if (y1 >= y0) fill(QRect(x, y0, 1, y1 - y0 + 1), colour);
}

// An edge one pixel wide around `r`: `topLeft` along its top and left,
// `bottomRight` along its bottom and right, which has the two corners it
// shares. `outward` pixels more are filled outside it, where it is the
// widget's own edge: the widget clips them, and whatever device pixels Qt
// gives the widget at its border are covered.
void Edge(DeviceFill& fill, const QRect& r, const QColor& topLeft, const QColor& bottomRight,
          int outward = 0) {
  const int o = outward;
  fill(QRect(r.left() - o, r.top() - o, r.width() + o, 1 + o), topLeft);
  fill(QRect(r.left() - o, r.top() - o, 1 + o, r.height() + o), topLeft);
  fill(QRect(r.left() - o, r.bottom(), r.width() + 2 * o, 1 + o), bottomRight);
  fill(QRect(r.right(), r.top() - o, 1 + o, r.height() + 2 * o), bottomRight);
}

}  // namespace

QColor ToQColor(colour::Color color, const QPalette& palette) {
  switch (color) {
    case colour::clBtnFace: return palette.color(QPalette::Button);
    case colour::clWindowText: return palette.color(QPalette::WindowText);
    default: {
      const Channels c = ChannelsOf(color);
      return QColor(c.r, c.g, c.b);
    }
  }
}

QString RgbNotationOf(colour::Color color) {
  if ((color >> 24) != 0) return QString();
  const Channels c = ChannelsOf(color);
  return QString::fromStdString(colour::RGBToRgbNotation(c.r, c.g, c.b));
}

QString ExceptionMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown exception.");
  }
}

void SetHandlerExceptionReport(HandlerExceptionReport report) { Report() = std::move(report); }

namespace {

// A swatch or the preview's caption as Qt shows any plain widget to a screen
// reader, with its description asked of the widget when it is read.
template <typename Swatch>
class AccessibleSwatch final : public QAccessibleWidget {
 public:
  explicit AccessibleSwatch(Swatch* swatch) : QAccessibleWidget(swatch) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description) return static_cast<Swatch*>(widget())->Description();
    return QAccessibleWidget::text(t);
  }
};

// Tells a running screen reader that the widget's description is new; the
// description itself is made only when the reader asks for it. Every caller
// has just changed a colour it describes, so each call is a change.
void TellNewDescription(QWidget* widget) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent changed(widget, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&changed);
}

}  // namespace

QAccessibleInterface* ControlAccessibleFactory(const QString&, QObject* object) {
  if (auto* edit = dynamic_cast<ChannelEdit*>(object)) return NewAccessibleEdit(edit);
  if (auto* panel = dynamic_cast<ColourPanel*>(object))
    return new AccessibleSwatch<ColourPanel>(panel);
  if (auto* label = dynamic_cast<SampleLabel*>(object))
    return new AccessibleSwatch<SampleLabel>(label);
  return nullptr;
}


void RaiseChange(const colour::ChangeEvent& handler, colour::Control& sender) {
  if (!handler) return;
  try {
    handler(sender);
  } catch (...) {
    if (Report())
      Report()(std::current_exception());
    else
      std::fprintf(stderr, "%s\n", qPrintable(ExceptionMessage(std::current_exception())));
  }
}

ChannelScrollBar::ChannelScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  setRange(0, 255);
  setSingleStep(1);
  setPageStep(1);
  setTracking(true);
  // Qt's scroll bars take no focus of their own; these are tab stops and act
  // on the keyboard.
  setFocusPolicy(Qt::StrongFocus);
  ForgetSavings();
  connect(this, &QAbstractSlider::valueChanged, this,
          [this] { RaiseChange(onChange_, *this); });
  // Every scroll action of the user (arrow, trough, key, thumb, wheel) goes
  // by its scroll code. Qt reports the action after moving the slider where
  // its own step would put it and before making that the value; Scroll sets
  // the value the code gives, and the slider is put back on it so that Qt's
  // own step never becomes the value.
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
    Scroll(static_cast<int>(ScrollCodeOf(action, isSliderDown())), sliderPosition());
    setSliderPosition(value());
  });
}

void ChannelScrollBar::SetPosition(std::int32_t position) {
  const int clamped = std::clamp(position, minimum(), maximum());
  if (clamped == value()) return;
  setValue(clamped);
}

void ChannelScrollBar::paintEvent(QPaintEvent* event) {
  if (decidedRatio_ != devicePixelRatio()) DecideSavings();
  if (!isSliderDown() || !keepsTrough_) {
    QScrollBar::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    MarkFocus(painter);
    return;
  }
  QPainter painter(this);
  PaintHeld(painter);
  if (hasFocus()) MarkFocus(painter);
}

namespace {

// Whether a picture covers every one of its pixels at full alpha.
bool CoversEveryPixel(const QImage& picture) {
  for (int y = 0; y < picture.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    if (!std::all_of(row, row + picture.width(), [](QRgb p) { return qAlpha(p) == 255; }))
      return false;
  }
  return true;
}

}  // namespace

// The savings of a step hold only where the style's own painting proves
// them, and they are tried again whenever that painting may have changed
// (a new style, palette, size or scale):
// - The bar claims to paint every pixel of its own, so that what lies
//   beneath need not repaint when the thumb moves, only where the style
//   paints the whole bar from the state it is given alone and covers every
//   pixel at full alpha: at rest, hovered and held, with the thumb at
//   either end. Breeze, Oxygen and Adwaita leave part of the trough to
//   what lies beneath, and clear the claim on purpose; there the bar
//   repaints as any Qt scroll bar does.
// - The held bar's trough comes from a kept picture only where the trough
//   alone covers every pixel and looks the same at rest, hovered and held,
//   again painted from the state alone. A style that fades its trough from
//   one state to another (Breeze and Adwaita do on hover) may paint it
//   between two of those pictures at any time, which no kept picture
//   follows.
// Both at scales of whole device pixels only: at a fractional scale Qt
// rounds the bar's edges to device pixels that its neighbours share.
void ChannelScrollBar::DecideSavings() {
  constexpr int kBandRows = 64;
  const qreal ratio = devicePixelRatio();
  decidedRatio_ = ratio;
  trough_ = QImage();
  keepsTrough_ = false;
  bool opaque = false;
  if (WholeDevicePixels(this) && !size().isEmpty()) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QStyle::State own = option.state;
    option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken);
    // The bar in `state` with its thumb at `position`; in its own state, as
    // it is.
    const auto painted = [&](QStyle::SubControls parts, QStyle::State state, int position,
                             const QWidget* widget) {
      QStyleOptionSlider shown = option;
      shown.subControls = parts;
      shown.state |= state;
      if (state != own) {
        shown.activeSubControls =
            state == QStyle::State_None ? QStyle::SC_None : QStyle::SC_ScrollBarSlider;
        shown.sliderPosition = shown.sliderValue = position;
      }
      QImage picture(size() * ratio, QImage::Format_ARGB32_Premultiplied);
      picture.setDevicePixelRatio(ratio);
      picture.fill(Qt::transparent);
      // In bands of kBandRows device rows, which Qt's raster painting fills
      // in this thread: a fill of 96 rows or more it hands to the threads
      // of its pool, which these pictures alone would set going, and whose
      // work then weighs on a drag that follows.
      for (int top = 0; top < picture.height(); top += kBandRows) {
        QPainter painter(&picture);
        painter.setClipRect(QRectF(0, top / ratio, width(), kBandRows / ratio));
        style()->drawComplexControl(QStyle::CC_ScrollBar, &shown, &painter, widget);
      }
      return picture;
    };
    // The style paints the bar from the state it is given alone: painted for
    // the bar as it is now, it looks as painted for no widget at all. Breeze
    // and Adwaita paint from what their animations hold for the bar instead,
    // and hear of its state from its paints, so the bar itself is painted in
    // no state but its own.
    const bool fromTheState =
        painted(QStyle::SC_All, own, 0, this) == painted(QStyle::SC_All, own, 0, nullptr) &&
        painted(QStyle::SC_ScrollBarGroove, own, 0, this) ==
            painted(QStyle::SC_ScrollBarGroove, own, 0, nullptr);
    const QStyle::State kStates[] = {QStyle::State_None, QStyle::State_MouseOver,
                                     QStyle::State_MouseOver | QStyle::State_Sunken};
    opaque = fromTheState;
    for (const QStyle::State state : kStates)
      for (const int position : {minimum(), maximum()})
        opaque = opaque && CoversEveryPixel(painted(QStyle::SC_All, state, position, nullptr));
    const QImage trough = painted(QStyle::SC_ScrollBarGroove, kStates[0], value(), nullptr);
    keepsTrough_ = opaque && CoversEveryPixel(trough) &&
                   painted(QStyle::SC_ScrollBarGroove, kStates[1], value(), nullptr) == trough &&
                   painted(QStyle::SC_ScrollBarGroove, kStates[2], value(), nullptr) == trough;
  }
  // Claimed from the next paint on: this one may already have left what lies
  // beneath unpainted, or painted it.
  setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

// Until the next paint tries the style's painting again, the bar claims
// nothing, so what lies beneath repaints with it as under any Qt scroll bar.
void ChannelScrollBar::ForgetSavings() {
  decidedRatio_ = 0;
  keepsTrough_ = false;
  trough_ = QImage();
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// The bar as QScrollBar paints it while its thumb is held, but for the
// trough, which does not move with the thumb: it comes from a picture of it
// kept since the bar's size, look or state last changed.
void ChannelScrollBar::PaintHeld(QPainter& painter) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.subControls = QStyle::SC_All;
  option.activeSubControls = QStyle::SC_ScrollBarSlider;
  option.state |= QStyle::State_Sunken;
  const qreal ratio = devicePixelRatio();
  // Forgotten with the other savings at a new size, scale, style or palette.
  if (trough_.isNull() || troughState_ != option.state) {
    QImage trough(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    trough.setDevicePixelRatio(ratio);
    trough.fill(Qt::transparent);
    QStyleOptionSlider groove = option;
    groove.subControls = QStyle::SC_ScrollBarGroove;
    {
      QPainter troughPainter(&trough);
      style()->drawComplexControl(QStyle::CC_ScrollBar, &groove, &troughPainter, this);
    }
    troughState_ = option.state;
    // It covers every pixel, or the bar would not keep it: copied, not
    // blended, onto the bar.
    trough_ = trough.convertToFormat(QImage::Format_RGB32);
  }
  painter.drawImage(0, 0, trough_);
  option.subControls &= ~QStyle::SC_ScrollBarGroove;
  style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
}

void ChannelScrollBar::MarkFocus(QPainter& painter) {
  const QRect thumb = ScrollBarPart(this, QStyle::SC_ScrollBarSlider);
  // Drawn by hand: styles such as Fusion show a focus frame only after a key
  // moved the focus, and the first focus comes without one.
  // A dotted rectangle two pixels inside the thumb: every other pixel of its
  // outline, from its top left corner on.
  const QRect dots = thumb.adjusted(2, 2, -2, -2);
  if (dots.width() < 1 || dots.height() < 1) return;
  const QColor colour = palette().color(QPalette::WindowText);
  // The dots, from the rectangle's top left corner.
  const auto marked = [&](QPoint origin) {
    std::vector<QRect> at;
    const auto dot = [&](int x, int y) {
      if ((x + y) % 2 == 0) at.emplace_back(origin.x() + x, origin.y() + y, 1, 1);
    };
    for (int x = 0; x < dots.width(); ++x) {
      dot(x, 0);
      dot(x, dots.height() - 1);
    }
    for (int y = 1; y < dots.height() - 1; ++y) {
      dot(0, y);
      dot(dots.width() - 1, y);
    }
    return at;
  };
  if (!WholeDevicePixels(this) || colour.alpha() != 255) {
    DeviceFill fill(painter);
    fill(marked(dots.topLeft()), colour);
    return;
  }
  // At whole device pixels an opaque mark is the same picture wherever the
  // thumb is: made once for its size and colour, and copied.
  const qreal ratio = devicePixelRatio();
  if (mark_.isNull() || mark_.size() != dots.size() * ratio || mark_.devicePixelRatio() != ratio ||
      markColour_ != colour) {
    mark_ = QImage(dots.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    mark_.setDevicePixelRatio(ratio);
    mark_.fill(Qt::transparent);
    QPainter markPainter(&mark_);
    DeviceFill fill(markPainter);
    fill(marked(QPoint(0, 0)), colour);
    markColour_ = colour;
  }
  painter.drawImage(dots.topLeft(), mark_);
}

bool ChannelScrollBar::event(QEvent* event) {
  // A modal report blocks the window: an arrow or trough held down must stop
  // repeating then, or it would go on scrolling behind the report.
  if (event->type() == QEvent::WindowBlocked) {
    setRepeatAction(SliderNoAction);
    setSliderDown(false);
  }
  const bool handled = QScrollBar::event(event);
  // QScrollBar repaints only the pressed or hovered part, where styles draw
  // a pressed or hovered part beyond it (Fusion and Adwaita by a pixel or
  // two): the whole bar repaints, as it does anyway with a step.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
      update();
      break;
    default: break;
  }
  // What the style paints may have changed: a style polishes the bar before
  // it is first shown and again with every new style, and may set or clear
  // the claim as it does.
  switch (event->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::Resize:
    case QEvent::ScreenChangeInternal:
      ForgetSavings();
      break;
    default: break;
  }
  return handled;
}

void ChannelScrollBar::focusInEvent(QFocusEvent* event) {
  QScrollBar::focusInEvent(event);
  update();
}

void ChannelScrollBar::focusOutEvent(QFocusEvent* event) {
  QScrollBar::focusOutEvent(event);
  update();
}

void EtchedGroupBox::paintEvent(QPaintEvent*) {
  constexpr int kCaptionLeft = 8;
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const int lineY = metrics.height() / 2;
  const int captionWidth = metrics.horizontalAdvance(title());
  const int right = width() - 2;
  const int bottom = height() - 2;
  // The frame's shadow line, then its highlight one pixel lower and right;
  // the top line leaves the caption out.
  {
    DeviceFill fill(painter);
    for (const auto& [role, offset] :
         {std::pair{QPalette::Dark, 0}, std::pair{QPalette::Light, 1}}) {
      const QColor colour = palette().color(role);
      const int x0 = offset, y0 = lineY + offset, x1 = right + offset, y1 = bottom + offset;
      Row(fill, x0, kCaptionLeft - 2, y0, colour);
      Row(fill, kCaptionLeft + captionWidth + 1, x1, y0, colour);
      Column(fill, x0, y0, y1, colour);
      Row(fill, x0, x1, y1, colour);
      Column(fill, x1, y0, y1, colour);
    }
  }
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(QRect(kCaptionLeft, 0, captionWidth, metrics.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
}

ChannelEdit::ChannelEdit(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(std::numeric_limits<int>::max());
  setFrame(false);
  setTextMargins(2, 2, 2, 2);
  // The text's background and the edge cover every pixel.
  setAttribute(Qt::WA_OpaquePaintEvent);
  HideSelectionWhileInactive();
  // Qt reports an edit that left the text as it was (a "0" typed over a
  // selected "0"); the change event is for real changes only. raisedText_
  // stays right because every change of the text, ours or the user's, comes
  // through here: nothing blocks the edit's signals.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text == raisedText_) return;
    raisedText_ = text;
    RaiseChange(onChange_, *this);
    // The handler refused what the user typed or pasted, or wrote it anew in
    // decimal: the screen reader hears what the edit holds now. The caret
    // and the selection stay where the edit put them. A text that the
    // program writes is never written over: the refresh settles on it.
    if (hasFocus() && QLineEdit::text() != text) AnnounceText(this);
  });
}

// The selection shows only while the edit has the focus. Qt drops it when
// the focus moves on inside the window, but keeps it, highlighted, while
// another window is active: there it is drawn as plain text, and shows again
// when the window comes back. The edit sets only those two colours of its
// own; the rest it takes from the window, so a new colour scheme reaches
// them, and these two follow the scheme's text and background here.
void ChannelEdit::HideSelectionWhileInactive() {
  QPalette colours = palette();
  const QColor background = colours.color(QPalette::Inactive, QPalette::Base);
  const QColor text = colours.color(QPalette::Inactive, QPalette::Text);
  // Setting the palette raises another change, which finds it in place.
  if (colours.color(QPalette::Inactive, QPalette::Highlight) == background &&
      colours.color(QPalette::Inactive, QPalette::HighlightedText) == text &&
      colours.isBrushSet(QPalette::Inactive, QPalette::Highlight) &&
      colours.isBrushSet(QPalette::Inactive, QPalette::HighlightedText))
    return;
  colours.setColor(QPalette::Inactive, QPalette::Highlight, background);
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
  setPalette(colours);
}

void ChannelEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  // A colour scheme switched at run time (the desktop's palette, or the
  // window's) or another style: the same as a start in it.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
    HideSelectionWhileInactive();
}

void ChannelEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  // A paint of the inside alone leaves the edge as it was drawn.
  if (Inside().contains(event->rect())) return;
  QPainter painter(this);
  DeviceFill fill(painter);
  const QPalette& colours = palette();
  Edge(fill, rect(), colours.color(QPalette::Dark), colours.color(QPalette::Light), 1);
  Edge(fill, rect().adjusted(1, 1, -1, -1), colours.color(QPalette::Shadow),
       colours.color(QPalette::Midlight));
}

void ChannelEdit::SetText(const std::string& text) {
  // Left alone when equal, so the caret and selection of the edit being typed
  // in stay where they are.
  const QString newText = QString::fromStdString(text);
  if (newText == QLineEdit::text()) return;
  // A new text changes the inside alone: Qt, which would mark the whole edit
  // to repaint, is kept from marking anything while it takes the text, and
  // the inside is marked. At a fractional scale the whole edit repaints as
  // Qt marks it; so it does where this runs inside another such change.
  if (!WholeDevicePixels(this) || !isVisible() || !updatesEnabled()) {
    setText(newText);
    return;
  }
  // The attribute itself, not setUpdatesEnabled: turned on again, that
  // would mark the whole edit after all.
  setAttribute(Qt::WA_UpdatesDisabled);
  setText(newText);
  setAttribute(Qt::WA_UpdatesDisabled, false);
  update(Inside());
}

// Panels and the label fill every pixel they own, so Qt need not repaint what
// lies beneath them first (for the preview panel: the bottom rows of both
// group boxes, which would otherwise repaint with every colour change).
ColourPanel::ColourPanel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ColourPanel::SetColor(colour::Color color) {
  if (color == color_) return;
  color_ = color;
  TellNewDescription(this);
  // A new colour changes the inside alone; at a fractional scale the whole
  // swatch repaints.
  if (WholeDevicePixels(this))
    update(rect().adjusted(1, 1, -1, -1));
  else
    update();
  // The label follows the panel's colour; it repaints with it.
  for (QObject* child : children())
    if (auto* label = dynamic_cast<SampleLabel*>(child)) {
      label->Describe();
      label->update();
    }
}

void ColourPanel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  DeviceFill fill(painter);
  fill(rect(), ToQColor(color_, palette()));
  // A paint of the inside alone leaves the edge as it was drawn.
  if (rect().adjusted(1, 1, -1, -1).contains(event->rect())) return;
  Edge(fill, rect(), palette().color(QPalette::Light), palette().color(QPalette::Dark), 1);
}

SampleLabel::SampleLabel(const QString& caption, ColourPanel* parent)
    : QWidget(parent), caption_(caption) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Laid out once for its font: a change of colour paints the same glyphs.
  layout_.setTextFormat(Qt::PlainText);
  layout_.setText(caption_);
  AutoSize();
}

colour::Color SampleLabel::GetColor() const {
  return static_cast<const ColourPanel*>(parentWidget())->GetColor();
}

void SampleLabel::SetFontColor(colour::Color color) {
  if (color == fontColor_) return;
  fontColor_ = color;
  Describe();
  update();
}

QString SampleLabel::Description() const {
  if (!described_) return QString();
  return QStringLiteral("Vordergrund %1 auf Hintergrund %2")
      .arg(RgbNotationOf(fontColor_), RgbNotationOf(GetColor()));
}

void SampleLabel::Describe() {
  described_ = true;
  TellNewDescription(this);
}

void SampleLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  {
    // One pixel past the label, which clips it: all its device pixels.
    DeviceFill fill(painter);
    fill(rect().adjusted(-1, -1, 1, 1), ToQColor(GetColor(), palette()));
  }
  painter.setPen(ToQColor(fontColor_, palette()));
  painter.setFont(font());
  painter.drawStaticText(0, 0, layout_);
}

void SampleLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) AutoSize();
  QWidget::changeEvent(event);
}

void SampleLabel::AutoSize() {
  const QFontMetrics metrics(font());
  resize(metrics.horizontalAdvance(caption_), metrics.height());
}

}  // namespace QuelbrinUnit
