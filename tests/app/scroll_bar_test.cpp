// The Qt scroll bar behind a channel, worked by keys, mouse and wheel: each
// scroll action puts the bar where its scroll code says, clamped into 0..255,
// and raises the change event once when the position really changes, never
// when it stays.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <functional>

#include "app/qt_controls.h"

namespace QuelbrinUnit {
namespace {

class ChannelScrollBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bar.resize(17, 169);
    bar.SetOnChange([this](colour::Control&) { ++changes; });
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  }

  // Puts the bar at `start` with no change counted yet.
  void StartAt(int start) {
    bar.SetPosition(start);
    ASSERT_EQ(bar.value(), start);
    changes = 0;
  }

  void ExpectMovedTo(int start, int expected) {
    EXPECT_EQ(bar.value(), expected);
    EXPECT_EQ(bar.sliderPosition(), expected);
    EXPECT_EQ(changes, expected == start ? 0 : 1);
  }

  QPoint Centre(QStyle::SubControl part) const { return ScrollBarPart(&bar, part).center(); }

  void MoveHeldThumbTo(QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, bar.mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
  }

  ChannelScrollBar bar{nullptr};
  int changes = 0;
};

// What each scroll code asks for on this bar, whose small and large change
// are both 1 and whose top end is 0: line and page up take 1 off, line and
// page down add 1, top gives 0, bottom 255, and nothing passes either end.
TEST_F(ChannelScrollBarTest, KeysMoveTheBarAsTheirScrollCodesSay) {
  const struct {
    int start;
    Qt::Key key;
    int expected;
  } kCases[] = {
      {10, Qt::Key_Up, 9},        {10, Qt::Key_Down, 11},      {10, Qt::Key_PageUp, 9},
      {10, Qt::Key_PageDown, 11}, {10, Qt::Key_Home, 0},       {10, Qt::Key_End, 255},
      {0, Qt::Key_Up, 0},         {0, Qt::Key_PageUp, 0},      {0, Qt::Key_Home, 0},
      {1, Qt::Key_Up, 0},         {254, Qt::Key_Down, 255},    {255, Qt::Key_Down, 255},
      {255, Qt::Key_PageDown, 255}, {255, Qt::Key_End, 255},   {0, Qt::Key_End, 255},
      {255, Qt::Key_Home, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + " from " +
                 std::to_string(c.start));
    StartAt(c.start);
    QTest::keyClick(&bar, c.key);
    ExpectMovedTo(c.start, c.expected);
  }
}

TEST_F(ChannelScrollBarTest, ClicksOnArrowsAndTroughMoveTheBarAsTheirScrollCodesSay) {
  const struct {
    int start;
    QStyle::SubControl part;
    const char* what;
    int expected;
  } kCases[] = {
      {128, QStyle::SC_ScrollBarSubLine, "top arrow", 127},
      {128, QStyle::SC_ScrollBarAddLine, "bottom arrow", 129},
      {128, QStyle::SC_ScrollBarSubPage, "trough above the thumb", 127},
      {128, QStyle::SC_ScrollBarAddPage, "trough below the thumb", 129},
      {0, QStyle::SC_ScrollBarSubLine, "top arrow", 0},
      {255, QStyle::SC_ScrollBarAddLine, "bottom arrow", 255},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.what) + " from " + std::to_string(c.start));
    StartAt(c.start);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, Centre(c.part));
    ExpectMovedTo(c.start, c.expected);
  }
}

// Thumb track: the bar follows the dragged thumb, clamped at both ends, and
// letting go where it was last tracked changes nothing.
TEST_F(ChannelScrollBarTest, TheDraggedThumbMovesTheBarToItsTrackedPosition) {
  StartAt(128);
  const QPoint grip = Centre(QStyle::SC_ScrollBarSlider);
  QTest::mousePress(&bar, Qt::LeftButton, {}, grip);
  MoveHeldThumbTo(QPoint(grip.x(), 5000));
  ExpectMovedTo(128, 255);
  changes = 0;
  MoveHeldThumbTo(QPoint(grip.x(), -5000));
  ExpectMovedTo(255, 0);
  changes = 0;
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(grip.x(), -5000));
  ExpectMovedTo(0, 0);
}

// The wheel moves the thumb by Qt's own measure; the bar still ends inside
// its range and raises nothing at an end.
TEST_F(ChannelScrollBarTest, TheWheelMovesTheBarWithinItsRange) {
  const auto turn = [this](int notches) {
    const QPointF at = Centre(QStyle::SC_ScrollBarSlider);
    QWheelEvent wheel(at, bar.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bar, &wheel);
  };
  StartAt(254);
  turn(-1);  // towards the user: down
  ExpectMovedTo(254, 255);
  StartAt(255);
  turn(-1);
  ExpectMovedTo(255, 255);
  StartAt(1);
  turn(1);
  ExpectMovedTo(1, 0);
}

// A bar whose thumb is held looks as Qt paints a plain scroll bar with its
// thumb held, wherever the thumb goes and through a new colour scheme and a
// new size. The bar takes no focus here, so that its focus mark stays out.
TEST(HeldScrollBar, LooksAsQtPaintsAPlainBarHeld) {
  QWidget window;
  window.resize(100, 500);
  ChannelScrollBar bar(&window);
  bar.setFocusPolicy(Qt::NoFocus);
  QScrollBar plain(Qt::Vertical, &window);
  plain.setRange(0, 255);
  plain.setPageStep(1);
  bar.setGeometry(10, 10, 17, 169);
  plain.setGeometry(50, 10, 17, 169);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto pixels = [](QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  const QPoint grip = ScrollBarPart(&bar, QStyle::SC_ScrollBarSlider).center();
  QTest::mousePress(&bar, Qt::LeftButton, {}, grip);
  QTest::mousePress(&plain, Qt::LeftButton, {}, grip);
  ASSERT_TRUE(bar.isSliderDown());
  const struct {
    const char* what;
    std::function<void()> change;
  } kChanges[] = {
      {"pressed", [] {}},
      {"dragged", [&] {
         QTest::mouseMove(&bar, grip + QPoint(0, 40));
         QTest::mouseMove(&plain, grip + QPoint(0, 40));
       }},
      {"in a dark scheme", [&] {
         QPalette dark = window.palette();
         dark.setColor(QPalette::Button, QColor(40, 30, 20));
         dark.setColor(QPalette::Window, QColor(20, 30, 40));
         window.setPalette(dark);
       }},
      {"made longer", [&] {
         bar.resize(17, 300);
         plain.resize(17, 300);
       }},
      {"dragged on", [&] {
         QTest::mouseMove(&bar, grip + QPoint(0, 90));
         QTest::mouseMove(&plain, grip + QPoint(0, 90));
       }},
  };
  for (const auto& c : kChanges) {
    c.change();
    QCoreApplication::processEvents();
    ASSERT_EQ(bar.value(), plain.value()) << c.what;
    EXPECT_EQ(pixels(bar), pixels(plain)) << c.what << ", at " << bar.value();
  }
  EXPECT_GT(bar.value(), 0);
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, grip + QPoint(0, 90));
  QTest::mouseRelease(&plain, Qt::LeftButton, {}, grip + QPoint(0, 90));
}

// The focus mark on a held thumb is the same whatever the bar went through:
// a bar made wider while its thumb is held looks as a bar made at that width.
TEST(HeldScrollBar, TheFocusMarkFitsTheThumbAfterANewSize) {
  QWidget window;
  window.resize(100, 300);
  const auto held = [&window](ChannelScrollBar& bar) {
    bar.setFocus();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    const QPoint grip = ScrollBarPart(&bar, QStyle::SC_ScrollBarSlider).center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&bar, grip + QPoint(0, 30));
    EXPECT_TRUE(bar.hasFocus() && bar.isSliderDown());
  };
  // The pixels alone: a bar made anew claims to paint every pixel of its own
  // only from its second paint on, and its picture comes without an alpha
  // channel from then.
  const auto pixels = [](QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  ChannelScrollBar resized(&window);
  resized.setGeometry(10, 10, 17, 169);
  ChannelScrollBar made(&window);
  made.setGeometry(50, 10, 27, 169);
  window.show();
  window.activateWindow();
  held(resized);
  const QImage narrow = pixels(resized);
  resized.resize(27, 169);
  const QImage wide = pixels(resized);
  QTest::mouseRelease(&resized, Qt::LeftButton);
  held(made);
  EXPECT_NE(narrow.size(), wide.size());
  EXPECT_EQ(made.value(), resized.value());
  EXPECT_EQ(wide, pixels(made));
  QTest::mouseRelease(&made, Qt::LeftButton);
}

}  // namespace
}  // namespace QuelbrinUnit
