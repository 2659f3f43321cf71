#pragma once

// The real controls behind the picker's control view. Each is a Qt widget
// that keeps the view's promises on top of Qt's own behaviour: setters compare
// first and leave the widget alone when the value is in place, and Qt's change
// signals (valueChanged, textChanged) raise the view's change event
// synchronously, so the picker sees the same thing here as headless.
//
// Whatever a handler throws stops at this layer (Qt must not be unwound) and
// is handed to the report that the application sets; the program then goes
// on.

#include <QAccessible>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QStaticText>
#include <QStyle>
#include <QWidget>
#include <exception>
#include <functional>

#include "app/scroll_bar_part.h"
#include "colour/control_view.h"

namespace QuelbrinUnit {

// Turns a colour word into the colour Qt paints with; the palette words
// resolve against `palette`.
QColor ToQColor(colour::Color color, const QPalette& palette);

// The rgb notation of a colour word, as screen readers are told the colour of
// a swatch; empty for a palette colour.
QString RgbNotationOf(colour::Color color);

// What an exception says: its what(), read as UTF-8 text whatever the locale,
// or "Unknown exception." for anything that is not a std::exception.
QString ExceptionMessage(const std::exception_ptr& error);

// What becomes of an exception that a handler throws. Until one is set, its
// message goes to the error output.
using HandlerExceptionReport = std::function<void(const std::exception_ptr&)>;
void SetHandlerExceptionReport(HandlerExceptionReport report);

// Calls `handler` with `sender`; anything it throws is reported, not passed on.
void RaiseChange(const colour::ChangeEvent& handler, colour::Control& sender);

// Qt's accessibility factory for the controls below: the edits' interface,
// and the swatches' and the preview caption's, whose descriptions are made
// when a screen reader asks; nullptr for any other object.
QAccessibleInterface* ControlAccessibleFactory(const QString& className, QObject* object);

// A user's scroll action on the bar (arrows, trough, keys, thumb, wheel) runs
// colour::ScrollBar::Scroll with the action's scroll code.
class ChannelScrollBar final : public QScrollBar, public colour::ScrollBar {
 public:
  explicit ChannelScrollBar(QWidget* parent);

  std::int32_t Position() const override { return value(); }
  void SetPosition(std::int32_t value) override;
  std::int32_t Min() const override { return minimum(); }
  std::int32_t Max() const override { return maximum(); }
  std::int32_t SmallChange() const override { return singleStep(); }
  std::int32_t LargeChange() const override { return pageStep(); }
  void SetOnChange(colour::ChangeEvent handler) override { onChange_ = std::move(handler); }
  const colour::ChangeEvent& OnChange() const override { return onChange_; }

 protected:
  // A focused bar marks its thumb, so the keyboard user sees where the keys
  // go.
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void DecideSavings();
  void ForgetSavings();
  void PaintHeld(QPainter& painter);
  void MarkFocus(QPainter& painter);

  colour::ChangeEvent onChange_;
  // What the style's painting of the bar, as last tried at the scale in
  // decidedRatio_, proved: every pixel covered (so what lies beneath need not
  // repaint with a step), and a trough that may be kept while the thumb is
  // held.
  bool keepsTrough_ = false;
  qreal decidedRatio_ = 0;
  QImage trough_;
  QStyle::State troughState_ = {};
  QImage mark_;
  QColor markColour_;
};

// A group box drawn as an etched frame whose top line runs through the middle
// of the caption, which starts 8 pixels from the left edge.
class EtchedGroupBox final : public QGroupBox {
 public:
  EtchedGroupBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class ChannelEdit final : public QLineEdit, public colour::Edit {
 public:
  explicit ChannelEdit(QWidget* parent);

  std::string Text() const override { return text().toStdString(); }
  void SetText(const std::string& text) override;
  void SetOnChange(colour::ChangeEvent handler) override { onChange_ = std::move(handler); }
  const colour::ChangeEvent& OnChange() const override { return onChange_; }

 protected:
  // A sunken edge two pixels wide, drawn by hand: the style's own frame is
  // the costliest thing a channel change repaints.
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void HideSelectionWhileInactive();
  // Inside the two-pixel edge: what a change of the text repaints.
  QRect Inside() const { return rect().adjusted(2, 2, -2, -2); }

  colour::ChangeEvent onChange_;
  QString raisedText_;  // the text as of the last change event
};

class SampleLabel;

// A colour swatch: its colour inside a raised edge one pixel wide.
class ColourPanel final : public QWidget, public colour::Panel {
 public:
  explicit ColourPanel(QWidget* parent);

  colour::Color GetColor() const override { return color_; }
  void SetColor(colour::Color color) override;
  // What screen readers are told of it: its colour in rgb notation.
  QString Description() const { return RgbNotationOf(color_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  colour::Color color_ = colour::clBtnFace;
};

// The preview's caption: opaque, on its parent panel's colour, in its own
// font colour, and always exactly as large as its text. Its accessible
// description gives both colours.
class SampleLabel final : public QWidget, public colour::Label {
 public:
  SampleLabel(const QString& caption, ColourPanel* parent);

  colour::Color GetColor() const override;
  colour::Color FontColor() const override { return fontColor_; }
  void SetFontColor(colour::Color color) override;
  // Both colours, its own on its panel's, for screen readers; empty until
  // either colour was first set.
  QString Description() const;
  // Tells a running screen reader of a new description; the panel calls it
  // when its colour changes.
  void Describe();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void AutoSize();

  QString caption_;
  QStaticText layout_;
  colour::Color fontColor_ = colour::clWindowText;
  bool described_ = false;
};

}  // namespace QuelbrinUnit
