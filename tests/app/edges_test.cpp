// The edges that the controls draw themselves, drawn at device pixel ratios
// 1, 1.25, 1.5, 2 and 3: at an integer ratio k every pixel of the drawing at
// 100 % is k by k device pixels, in place; at a fractional one every edge
// keeps at least one device pixel, in its order, and nothing of a fill shows
// outside its edge. What each drawing is at 100 % comes from the tables
// here. No display: each control is rendered into an image of that ratio.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <cmath>
#include <QFontMetrics>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qt_controls.h"

namespace QuelbrinUnit {
namespace {

const qreal kRatios[] = {1, 1.25, 1.5, 2, 3};

// Every colour that the drawings use, each unlike the others; the image
// starts out in kBackdrop, which none of them is.
const QRgb kBackdrop = qRgb(1, 2, 3);
const QRgb kLight = qRgb(250, 250, 240), kMidlight = qRgb(220, 220, 200);
const QRgb kDark = qRgb(120, 120, 110), kShadow = qRgb(40, 40, 30);
const QRgb kBase = qRgb(255, 255, 255), kText = qRgb(10, 0, 0), kButton = qRgb(200, 190, 180);
const QRgb kRed = qRgb(255, 0, 0);

QPalette Colours() {
  QPalette p;
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Light, kLight);
    p.setColor(group, QPalette::Midlight, kMidlight);
    p.setColor(group, QPalette::Dark, kDark);
    p.setColor(group, QPalette::Shadow, kShadow);
    p.setColor(group, QPalette::Base, kBase);
    p.setColor(group, QPalette::Text, kText);
    p.setColor(group, QPalette::WindowText, kText);
    p.setColor(group, QPalette::Button, kButton);
    p.setColor(group, QPalette::Window, kButton);
  }
  return p;
}

// A drawing at 100 %: the colour of each pixel.
struct Picture {
  int width, height;
  std::function<QRgb(int x, int y)> at;
};

// The widget and its children as drawn into an image of `ratio`, as large as
// the device pixels that Qt gives the widget: its size scaled and rounded.
QImage Render(QWidget& widget, qreal ratio) {
  QImage image(qRound(widget.width() * ratio), qRound(widget.height() * ratio),
               QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(kBackdrop);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

std::string Name(QRgb c) {
  return "#" + QColor(c).name().toStdString().substr(1);
}

// The colours along a line of pixels with each run of one colour taken
// once.
std::vector<QRgb> Runs(const std::vector<QRgb>& line) {
  std::vector<QRgb> runs;
  for (QRgb c : line)
    if (runs.empty() || runs.back() != c) runs.push_back(c);
  return runs;
}

// A picture with each run of equal pixels along rows (or columns) taken
// once, then each run of equal rows (or columns) taken once: what is left
// is the order of the edges and fills, whatever their widths.
std::vector<std::vector<QRgb>> Collapsed(int width, int height,
                                         const std::function<QRgb(int, int)>& at, bool rows) {
  std::vector<std::vector<QRgb>> lines;
  const int outer = rows ? height : width, inner = rows ? width : height;
  for (int i = 0; i < outer; ++i) {
    std::vector<QRgb> line;
    for (int j = 0; j < inner; ++j) line.push_back(rows ? at(j, i) : at(i, j));
    std::vector<QRgb> runs = Runs(line);
    if (lines.empty() || lines.back() != runs) lines.push_back(std::move(runs));
  }
  return lines;
}

std::string Describe(const std::vector<std::vector<QRgb>>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += "\n  ";
    for (QRgb c : line) out += Name(c) + " ";
  }
  return out;
}

// The drawing of `widget` at every ratio against `expected`, its drawing
// at 100 %.
void ExpectScalesLike(QWidget& widget, const Picture& expected, const std::string& what) {
  ASSERT_EQ(widget.width(), expected.width) << what;
  ASSERT_EQ(widget.height(), expected.height) << what;
  for (const qreal ratio : kRatios) {
    const QImage image = Render(widget, ratio);
    const auto seen = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; };
    const std::string where = what + " at " + std::to_string(ratio);
    const int k = static_cast<int>(ratio);
    if (k == ratio) {
      // Every pixel k by k device pixels, in place.
      int wrong = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const QRgb want = expected.at(x / k, y / k) & 0xFFFFFFu;
          if (seen(x, y) != want && ++wrong <= 5)
            ADD_FAILURE() << where << ": device pixel " << x << "," << y << " is "
                          << Name(seen(x, y)) << ", expected " << Name(want)
                          << " (pixel " << x / k << "," << y / k << " at 100 %)";
        }
      EXPECT_EQ(wrong, 0) << where;
      continue;
    }
    // At a fractional ratio: every device pixel drawn, and the drawing
    // collapsed along rows and along columns is the one at 100 %, so every
    // edge kept at least one device pixel in its order and no fill reaches
    // past an edge.
    const auto want = [&](int x, int y) { return expected.at(x, y) & 0xFFFFFFu; };
    for (const bool rows : {true, false}) {
      const auto got = Collapsed(image.width(), image.height(), seen, rows);
      const auto ref = Collapsed(expected.width, expected.height, want, rows);
      EXPECT_EQ(got, ref) << where << (rows ? ", along rows" : ", along columns")
                          << ": seen" << Describe(got) << "\nexpected" << Describe(ref);
    }
  }
}

class Edges : public ::testing::Test {
 protected:
  void SetUp() override {
    window.setPalette(Colours());
    window.resize(300, 300);
  }
  QWidget window;
};

// A swatch: its colour inside a raised edge, light at the top and left, dark
// at the bottom and right, which has the two corners they share.
TEST_F(Edges, SwatchEdgesScaleWithTheScreen) {
  auto* panel = new ColourPanel(&window);
  panel->setGeometry(0, 0, 11, 9);
  panel->SetColor(0x0000FF);  // red, as the colour words have it
  const Picture expected{11, 9, [](int x, int y) {
                           if (x == 10 || y == 8) return kDark;
                           if (x == 0 || y == 0) return kLight;
                           return kRed;
                         }};
  ExpectScalesLike(*panel, expected, "swatch");
}

// An edit: a sunken edge of two lines, dark and shadow at the top and left,
// light and midlight at the bottom and right; the text's background inside.
TEST_F(Edges, EditEdgesScaleWithTheScreen) {
  auto* edit = new ChannelEdit(&window);
  edit->setGeometry(0, 0, 12, 10);
  edit->setText(QString());
  const Picture expected{12, 10, [](int x, int y) {
                           if (x == 11 || y == 9) return kLight;
                           if (x == 0 || y == 0) return kDark;
                           if (x == 10 || y == 8) return kMidlight;
                           if (x == 1 || y == 1) return kShadow;
                           return kBase;
                         }};
  ExpectScalesLike(*edit, expected, "edit");
}

// Two group boxes as the window has them, the second one pixel over the
// first's right edge: an etched frame each (a dark line, a light one a pixel
// lower and right), the top line broken for the caption; where they meet
// the seam reads dark, dark, light.
TEST_F(Edges, GroupFramesAndTheirSeamScaleWithTheScreen) {
  auto* pair = new QWidget(&window);
  pair->setGeometry(0, 0, 39, 16);
  pair->setBackgroundRole(QPalette::Button);
  pair->setAutoFillBackground(true);
  auto* first = new EtchedGroupBox(QString(), pair);
  first->setGeometry(0, 0, 20, 16);
  auto* second = new EtchedGroupBox(QString(), pair);
  second->setGeometry(19, 0, 20, 16);
  const int lineY = QFontMetrics(first->font()).height() / 2;
  ASSERT_LT(lineY + 3, 14) << "the font is too high for the frames";
  // One frame at 100 %: the dark line on x 0..18 and y lineY..14 with a gap
  // for the caption at x 7 and 8 (caption left 8, no caption), the light
  // line the same, one pixel lower and right.
  const auto frame = [lineY](int x, int y) -> std::optional<QRgb> {
    for (const auto& [colour, o] : {std::pair{kLight, 1}, std::pair{kDark, 0}}) {
      const int x0 = o, y0 = lineY + o, x1 = 18 + o, y1 = 14 + o;
      const bool top = y == y0 && x >= x0 && x <= x1 && (x <= 6 || x >= 9);
      const bool side = (x == x0 || x == x1) && y >= y0 && y <= y1;
      const bool bottom = y == y1 && x >= x0 && x <= x1;
      // The light line is drawn after the dark one and lies over it.
      if (top || side || bottom) {
        if (colour == kLight) return kLight;
        return kDark;
      }
    }
    return std::nullopt;
  };
  const Picture expected{39, 16, [&](int x, int y) {
                           // The second box lies above the first.
                           if (x >= 19)
                             if (const auto c = frame(x - 19, y)) return *c;
                           if (x <= 19)
                             if (const auto c = frame(x, y)) return *c;
                           return kButton;
                         }};
  // The seam, as the table above has it.
  ASSERT_EQ(expected.at(18, 10), kDark);
  ASSERT_EQ(expected.at(19, 10), kDark);
  ASSERT_EQ(expected.at(20, 10), kLight);
  ExpectScalesLike(*pair, expected, "group frames");
}

// The focus mark on a focused scroll bar's thumb: every other pixel of a
// rectangle two pixels inside the thumb, from its top left corner on. The
// rest is the style's; the mark is what focus adds to it.
TEST_F(Edges, TheFocusMarkOnTheThumbScalesWithTheScreen) {
  auto* bar = new ChannelScrollBar(&window);
  bar->setGeometry(0, 0, 17, 120);
  bar->setValue(100);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = Qt::Vertical;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                  QStyle::SC_ScrollBarSlider, bar);
  ASSERT_GE(thumb.height(), 6);
  const QRect dots = thumb.adjusted(2, 2, -2, -2);
  const auto marked = [&](int x, int y) {
    const bool outline = dots.contains(x, y) && (x == dots.left() || x == dots.right() ||
                                                 y == dots.top() || y == dots.bottom());
    return outline && (x - dots.left() + y - dots.top()) % 2 == 0;
  };
  for (const qreal ratio : kRatios) {
    const std::string where = "focus mark at " + std::to_string(ratio);
    bar->clearFocus();
    const QImage plain = Render(*bar, ratio);
    bar->setFocus();
    ASSERT_TRUE(bar->hasFocus());
    const QImage focused = Render(*bar, ratio);
    // What focus added, as the mark's colour or nothing.
    const auto mark = [&](int x, int y) -> QRgb {
      return focused.pixel(x, y) != plain.pixel(x, y) ? focused.pixel(x, y) : kBackdrop;
    };
    const int k = static_cast<int>(ratio);
    if (k == ratio) {
      int wrong = 0;
      for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x) {
          const QRgb want = marked(x / k, y / k) ? kText : kBackdrop;
          if (mark(x, y) != want && ++wrong <= 5)
            ADD_FAILURE() << where << ": device pixel " << x << "," << y << " is "
                          << Name(mark(x, y)) << ", expected " << Name(want);
        }
      EXPECT_EQ(wrong, 0) << where;
      continue;
    }
    // Every dot at least one device pixel, each where its pixel is: the
    // mark's device pixels lie in its dots' places, and every dot has some.
    const auto scaled = [ratio](int v) { return static_cast<int>(std::floor(v * ratio)); };
    int missing = 0, astray = 0;
    for (int y = thumb.top(); y <= thumb.bottom(); ++y)
      for (int x = thumb.left(); x <= thumb.right(); ++x) {
        if (!marked(x, y)) continue;
        bool any = false;
        for (int dy = scaled(y) - 1; dy <= scaled(y + 1); ++dy)
          for (int dx = scaled(x) - 1; dx <= scaled(x + 1); ++dx)
            any = any || (dx >= 0 && dy >= 0 && dx < focused.width() &&
                          dy < focused.height() && mark(dx, dy) == kText);
        missing += any ? 0 : 1;
      }
    for (int y = 0; y < focused.height(); ++y)
      for (int x = 0; x < focused.width(); ++x) {
        if (mark(x, y) == kBackdrop) continue;
        const int lx = static_cast<int>(x / ratio), ly = static_cast<int>(y / ratio);
        bool near = false;
        for (int j = ly - 1; j <= ly + 1; ++j)
          for (int i = lx - 1; i <= lx + 1; ++i) near = near || marked(i, j);
        astray += (near && mark(x, y) == kText) ? 0 : 1;
      }
    EXPECT_EQ(missing, 0) << where << ": dots with no device pixel";
    EXPECT_EQ(astray, 0) << where << ": device pixels of the mark away from its dots";
  }
}

}  // namespace
}  // namespace QuelbrinUnit
