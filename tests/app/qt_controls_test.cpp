// The control view's promises, kept by the shipped Qt controls on screen,
// and what the screen adds to them: a setter that finds its value in place
// repaints nothing and leaves an edit's caret, selection and undo alone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <map>
#include <string>

#include "app/qt_controls.h"
#include "tests/support/control_promises.h"

namespace QuelbrinUnit {
namespace {

const QWidget* WidgetOf(const colour::Control& control) {
  const auto* widget = dynamic_cast<const QWidget*>(&control);
  EXPECT_NE(widget, nullptr);
  return widget;
}

// Makes the controls on a window of their own, shown, and counts their
// paint events.
class QtKit : public QObject {
 public:
  static constexpr bool kWidgets = true;

  QtKit() {
    window_.resize(400, 300);
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    qApp->installEventFilter(this);
  }
  ~QtKit() override { qApp->removeEventFilter(this); }

  colour::ScrollBar& NewScrollBar(std::int32_t position) {
    auto* bar = new ChannelScrollBar(&window_);
    bar->setValue(position);
    return Place(bar, QRect(10, 10, 17, 169));
  }
  colour::Edit& NewEdit(const std::string& text) {
    auto* edit = new ChannelEdit(&window_);
    edit->setText(QString::fromStdString(text));
    return Place(edit, QRect(40, 10, 200, 21));
  }
  colour::Panel& NewPanel() { return Place(new ColourPanel(&window_), QRect(40, 40, 200, 120)); }
  colour::Label& NewLabel(colour::Panel& parent) {
    auto* panel = &dynamic_cast<ColourPanel&>(parent);
    auto* label = new SampleLabel(QStringLiteral("Vordergrund"), panel);
    label->move(10, 80);
    label->show();
    return *label;
  }
  // Select all and paste, as a user does.
  void UserReplacesAll(colour::Edit& edit, const std::string& text) {
    auto& line = dynamic_cast<ChannelEdit&>(edit);
    line.selectAll();
    QApplication::clipboard()->setText(QString::fromStdString(text));
    QTest::keyClick(&line, Qt::Key_V, Qt::ControlModifier);
  }

  void Settle() {
    Flush();
    paints_.clear();
  }
  int Repaints(const colour::Control& control) {
    Flush();
    return paints_[WidgetOf(control)];
  }
  std::int32_t Thumb(const colour::ScrollBar& bar) {
    return dynamic_cast<const ChannelScrollBar&>(bar).sliderPosition();
  }
  // A panel's middle, away from its edge and its label; a label's last
  // pixel, right of and below its letters.
  std::uint32_t Shown(const colour::Control& control) {
    const QWidget* widget = WidgetOf(control);
    const QImage image = window_.grab().toImage();
    const bool isLabel = dynamic_cast<const SampleLabel*>(widget) != nullptr;
    const QPoint at = isLabel ? QPoint(widget->width() - 1, widget->height() - 1)
                              : QPoint(widget->width() / 2, 20);
    return image.pixel(widget->mapTo(&window_, at)) & 0xFFFFFFu;
  }

  // For the cases that only widgets have.
  ChannelEdit& Line(colour::Edit& edit) { return dynamic_cast<ChannelEdit&>(edit); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints_[static_cast<QWidget*>(watched)];
    return false;
  }

 private:
  template <typename T>
  T& Place(T* widget, const QRect& geometry) {
    widget->setGeometry(geometry);
    widget->show();
    return *widget;
  }

  // Lets the repaints that a change asked for happen.
  static void Flush() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  QWidget window_;
  std::map<const QWidget*, int> paints_;
};

class QtControls : public ::testing::Test {
 protected:
  QtKit kit;
};

// What the user sees of an edit besides its text.
std::string Marks(const ChannelEdit& edit) {
  return "caret " + std::to_string(edit.cursorPosition()) + ", selection " +
         std::to_string(edit.selectionStart()) + " \"" + edit.selectedText().toStdString() +
         "\", undo " + (edit.isUndoAvailable() ? "yes" : "no") + ", redo " +
         (edit.isRedoAvailable() ? "yes" : "no");
}

// Where the user is typing, a write of the text already there leaves the
// caret, the selection and the undo history as the user left them.
TEST_F(QtControls, AnEditSetToItsTextLeavesCaretSelectionAndUndoAlone) {
  colour::Edit& edit = kit.NewEdit("0");
  ChannelEdit& line = kit.Line(edit);
  kit.UserReplacesAll(edit, "rgb(1,2,3);");
  ASSERT_TRUE(line.isUndoAvailable());
  const struct {
    int start, length;
  } kSelections[] = {{4, 3}, {0, 0}, {11, 0}, {2, 9}, {0, 11}};
  for (const auto& s : kSelections) {
    SCOPED_TRACE("selection " + std::to_string(s.start) + "+" + std::to_string(s.length));
    if (s.length > 0) {
      line.setSelection(s.start, s.length);
    } else {
      line.setCursorPosition(s.start);
    }
    const std::string before = Marks(line);
    kit.Settle();
    edit.SetText("rgb(1,2,3);");
    EXPECT_EQ(Marks(line), before);
    EXPECT_EQ(kit.Repaints(edit), 0);
  }
}

// Putting a control on screen hands it its values and raises nothing.
TEST(QtControlsOnScreen, ShowingAControlRaisesNothing) {
  QWidget window;
  auto* bar = new ChannelScrollBar(&window);
  bar->setValue(200);
  auto* edit = new ChannelEdit(&window);
  edit->setText(QStringLiteral("255"));
  edit->move(40, 0);
  int events = 0;
  bar->SetOnChange([&](colour::Control&) { ++events; });
  edit->SetOnChange([&](colour::Control&) { ++events; });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(events, 0);
  EXPECT_EQ(bar->Position(), 200);
  EXPECT_EQ(bar->sliderPosition(), 200);
  EXPECT_EQ(edit->Text(), "255");
}

}  // namespace
}  // namespace QuelbrinUnit

namespace promises {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, ControlPromises, QuelbrinUnit::QtKit);
}  // namespace promises
