// The controls under the widget style, colour scheme and scale that a desktop
// gives, compared pixel by pixel with Qt's own controls painted the same
// way. One program, run by several ctest entries, each in the environment
// of one desktop, which the entry gives in QUELBRINER_TEST_ENVIRONMENT and
// the program sets before Qt starts: QT_STYLE_OVERRIDE, QT_QPA_PLATFORMTHEME
// and QT_SCALE_FACTOR as a user's session sets them, and in
// QUELBRINER_TEST_STYLE the style that Qt must have taken from them (a style
// that is not installed makes Qt fall back to another, which fails every
// case here). QUELBRINER_TEST_SCHEME names the colour scheme the entry's
// platform theme is to read: "darker" for qt6ct's dark scheme, or a KDE
// colour scheme ("BreezeDark") written as KDE writes one into kdeglobals.
//
// What is compared is what the window holds to show (the offscreen
// platform's picture of it) after a step has painted, not a fresh paint of
// it: a step that leaves old pixels standing shows there.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/quelbrin_unit.h"
#include "app/scroll_bar_part.h"
#include "tests/support/pixels.h"
#include "tests/support/offscreen_screen.h"
#include "tests/support/shown_form.h"

namespace QuelbrinUnit {
namespace {

const QColor kBehind(255, 0, 255);  // what lies behind the controls, loud

// Qt's animations, a style's fades among them, advance here only when a
// step has been taken, and then at once to their ends: what a step leaves
// is the same however loaded the machine is. With Qt's own clock a fade
// ends on whichever frame its timer last reached, and Adwaita paints its
// fading trough in the window's colour over the fade's last frames and not
// again once it has ended, so that a loaded machine left that frame
// standing on one bar and not on the other.
class FadesAtOnce final : public QAnimationDriver {
 public:
  qint64 elapsed() const override { return now_; }
  void ToTheirEnds() {
    now_ += 60'000;  // longer than any fade
    advance();
  }

 private:
  qint64 now_ = 0;
};

FadesAtOnce* fades = nullptr;  // installed by main()

// Lets a step's events happen and the style's animations of `window` run to
// their ends (Adwaita fades a hovered or pressed part in), then the last
// frame paint; a paint may start a fade of its own, which then ends too.
// Breeze keeps its animations in objects of no parent, out of reach here: its
// entries run with its animations turned off (WriteScheme).
void Settle(QWidget& window) {
  const auto running = [&window] {
    std::vector<const QObject*> roots{qApp, QApplication::style(), &window, window.style()};
    for (const QWidget* w : window.findChildren<QWidget*>()) roots.push_back(w->style());
    for (const QObject* root : roots)
      for (const QAbstractAnimation* a : root->findChildren<QAbstractAnimation*>())
        if (a->state() == QAbstractAnimation::Running) return true;
    return false;
  };
  QCoreApplication::processEvents();
  for (int round = 0; round < 10 && running(); ++round) {
    // Qt starts its animations' clock with a queued call; it runs by now.
    if (fades->isRunning()) fades->ToTheirEnds();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  EXPECT_FALSE(running()) << "the style's animations go on";
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// What the window holds to show, in device pixels: the offscreen
// platform's backing store itself (Qt 6.4's grab of an offscreen window at a
// scale above 1 gives only its top left part).
QImage Shown(QWidget& window) {
  Settle(window);
  const auto* held = dynamic_cast<const QImage*>(window.backingStore()->paintDevice());
  EXPECT_NE(held, nullptr) << "the offscreen platform keeps the window in an image";
  if (held == nullptr) return QImage();
  // A copy of its own: the platform paints on into the image it holds.
  return held->copy().convertToFormat(QImage::Format_RGB32);
}

// The window once every widget of it has painted anew.
QImage Repainted(QWidget& window) {
  window.update();
  for (QWidget* w : window.findChildren<QWidget*>()) w->update();
  return Shown(window);
}

// The device pixels that a widget's logical rectangle `r` (in `widget`'s
// coordinates) touches in its window's picture.
QRect DevicePixels(const QWidget* widget, const QRect& r) {
  const qreal ratio = widget->devicePixelRatio();
  const QPoint at = widget->mapTo(widget->window(), r.topLeft());
  const int x0 = static_cast<int>(std::floor(at.x() * ratio));
  const int y0 = static_cast<int>(std::floor(at.y() * ratio));
  const int x1 = static_cast<int>(std::ceil((at.x() + r.width()) * ratio));
  const int y1 = static_cast<int>(std::ceil((at.y() + r.height()) * ratio));
  return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

// The device pixels of the focus mark on `bar`'s thumb, as the mark is
// defined: the dots of a rectangle two pixels inside the thumb, every other
// pixel of its outline from its top left corner on, each dot on the device
// pixels nearest to its borders (counted from the window's origin).
std::vector<QRect> MarkPixels(const QScrollBar* bar) {
  const QRect dots = ScrollBarPart(bar, QStyle::SC_ScrollBarSlider).adjusted(2, 2, -2, -2);
  const qreal ratio = bar->devicePixelRatio();
  const QPoint origin = bar->mapTo(bar->window(), dots.topLeft());
  std::vector<QRect> marks;
  for (int y = 0; y < dots.height(); ++y)
    for (int x = 0; x < dots.width(); ++x) {
      const bool outline = y == 0 || y == dots.height() - 1 || x == 0 || x == dots.width() - 1;
      if (!outline || (x + y) % 2 != 0) continue;
      const int gx = origin.x() + x, gy = origin.y() + y;
      marks.emplace_back(QPoint(qRound(gx * ratio), qRound(gy * ratio)),
                         QPoint(qRound((gx + 1) * ratio) - 1, qRound((gy + 1) * ratio) - 1));
    }
  return marks;
}

bool InAny(const std::vector<QRect>& rects, QPoint p) {
  for (const QRect& r : rects)
    if (r.contains(p)) return true;
  return false;
}

// A window whose own background is loud, so that a control that leaves a
// pixel unpainted shows it; the controls keep the scheme's colours.
class LoudWindow final : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kBehind); }
};

// A colour scheme other than the one in place: light where it is dark, dark
// where it is light, and with another text colour either way.
QPalette AnotherScheme(const QPalette& now) {
  if (now.color(QPalette::WindowText).lightness() > 128)
    return QPalette(QColor(228, 222, 206), QColor(238, 234, 224));
  return QPalette(QColor(64, 54, 44), QColor(36, 44, 54));
}

class StyleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString expected = qEnvironmentVariable("QUELBRINER_TEST_STYLE");
    ASSERT_FALSE(expected.isEmpty()) << "QUELBRINER_TEST_STYLE names the style of the run";
    ASSERT_EQ(QApplication::style()->name().toStdString(), expected.toStdString())
        << "the style the run asks for is not installed, or Qt did not take it";
    original_ = QApplication::palette();
  }
  void TearDown() override { QApplication::setPalette(original_); }

  QPalette original_;
};

// A channel bar and a plain Qt scroll bar, each in a window of its own of
// the same size and place, between two buttons in the tab order.
struct Rig {
  explicit Rig(QScrollBar* made) : bar(made) {
    window.resize(120, 200);
    before.setParent(&window);
    bar->setParent(&window);
    after.setParent(&window);
    before.setGeometry(64, 8, 48, 24);
    bar->setGeometry(8, 8, 17, 169);
    after.setGeometry(64, 40, 48, 24);
    bar->setRange(0, 255);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->setValue(30);
  }
  LoudWindow window;
  QPushButton before{QStringLiteral("a")};
  QScrollBar* bar;
  QPushButton after{QStringLiteral("b")};
};

// What one step leaves: the window as shown, and what of it is the focus
// mark's (drawn by the channel bar alone) in which colour.
struct Seen {
  QImage picture;
  QImage repainted;  // the window once it has painted anew
  int value = 0;
  std::vector<QRect> mark;
  QColor markColour;
};

// The same walk through a bar's states in either window: the window as
// shown after each step, and once it has painted anew.
std::vector<Seen> Walk(Rig& rig, const std::vector<std::pair<const char*,
                                                             std::function<void(Rig&)>>>& steps) {
  rig.window.show();
  rig.window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&rig.window));
  // The pointer starts on the window, clear of its controls: over the bar
  // and off it again, so that the bar has heard it leave. Each move settles
  // before the next: a fade that turns back before it has moved ends where it
  // began, and Adwaita then leaves its trough's first frame standing.
  QTest::mouseMove(rig.bar, rig.bar->rect().center());
  Settle(rig.window);
  QTest::mouseMove(&rig.window, QPoint(100, 180));
  EXPECT_TRUE(QTest::qWaitFor([&rig] { return !rig.bar->underMouse(); }, 5000));
  Settle(rig.window);
  std::vector<Seen> seen;
  for (const auto& [what, step] : steps) {
    step(rig);
    Seen s;
    s.picture = Shown(rig.window);
    s.value = rig.bar->value();
    if (rig.bar->hasFocus()) {
      s.mark = MarkPixels(rig.bar);
      s.markColour = rig.bar->palette().color(QPalette::WindowText);
    }
    s.repainted = Repainted(rig.window);
    seen.push_back(s);
  }
  rig.window.hide();
  return seen;
}

QPoint Centre(const QScrollBar* bar, QStyle::SubControl part) {
  return ScrollBarPart(bar, part).center();
}

// At rest, hovered, the pointer on into the groove and back, held, dragged,
// released, after a click in the groove, after Shift+Tab out of it and Tab
// into it, a key, held with the focus, through another colour scheme and
// after Tab out of it: the channel bar
// looks as Qt's own bar of the same state, but for its focus mark, which is
// drawn where the mark is defined and in the scheme's text colour; and no
// pixel shows what lies behind where Qt's bar shows none.
TEST_F(StyleRun, AChannelBarLooksAsQtsOwnInEveryState) {
  QPoint grip;
  const std::vector<std::pair<const char*, std::function<void(Rig&)>>> steps = {
      {"at rest", [](Rig&) {}},
      {"hovered", [&](Rig& r) {
         grip = Centre(r.bar, QStyle::SC_ScrollBarSlider);
         QTest::mouseMove(r.bar, grip);
       }},
      {"the pointer on into the groove", [](Rig& r) {
         QTest::mouseMove(r.bar, Centre(r.bar, QStyle::SC_ScrollBarAddPage));
       }},
      {"back on the thumb", [&](Rig& r) { QTest::mouseMove(r.bar, grip); }},
      {"held", [&](Rig& r) { QTest::mousePress(r.bar, Qt::LeftButton, {}, grip); }},
      {"dragged while held", [&](Rig& r) { QTest::mouseMove(r.bar, grip + QPoint(0, 40)); }},
      {"released", [&](Rig& r) {
         QTest::mouseRelease(r.bar, Qt::LeftButton, {}, grip + QPoint(0, 40));
       }},
      {"clicked in the groove", [](Rig& r) {
         QTest::mouseClick(r.bar, Qt::LeftButton, {}, Centre(r.bar, QStyle::SC_ScrollBarAddPage));
       }},
      {"the pointer gone", [](Rig& r) { QTest::mouseMove(&r.window, QPoint(100, 180)); }},
      {"Shift+Tab out of it", [](Rig&) {
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
       }},
      {"Tab into it", [](Rig&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }},
      {"a key", [](Rig& r) { QTest::keyClick(r.bar, Qt::Key_PageDown); }},
      {"held with the focus", [&](Rig& r) {
         grip = Centre(r.bar, QStyle::SC_ScrollBarSlider);
         QTest::mousePress(r.bar, Qt::LeftButton, {}, grip);
         QTest::mouseMove(r.bar, grip + QPoint(0, 30));
       }},
      {"held through another scheme", [](Rig& r) {
         r.window.setPalette(AnotherScheme(r.window.palette()));
       }},
      {"released in that scheme", [&](Rig& r) {
         QTest::mouseRelease(r.bar, Qt::LeftButton, {}, grip + QPoint(0, 30));
       }},
      {"Tab out of it", [](Rig&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }},
  };
  Rig channel(new ChannelScrollBar(nullptr));
  Rig plain(new QScrollBar(Qt::Vertical));
  // Qt's bar claims to paint every pixel of its own unless the style clears
  // the claim (the Windows style keeps it), and where the style then leaves a
  // device pixel unpainted (its arrows' last column at 150 %) that pixel
  // shows whatever the window held before. Here the window paints beneath it
  // first, so it shows what the style paints and nothing else.
  plain.bar->ensurePolished();
  plain.bar->setAttribute(Qt::WA_OpaquePaintEvent, false);
  const std::vector<Seen> seen = Walk(channel, steps);
  const std::vector<Seen> expected = Walk(plain, steps);
  ASSERT_EQ(seen.size(), steps.size());
  ASSERT_EQ(expected.size(), steps.size());
  const QRect bar = DevicePixels(channel.bar, channel.bar->rect());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].first);
    const Seen& s = seen[i];
    ASSERT_EQ(s.value, expected[i].value);
    const auto onTheMark = [&](QPoint p) { return InAny(s.mark, p); };
    // The window shows what a full repaint of it shows, and there the bar
    // looks as Qt's own bar painted anew in the step's state.
    EXPECT_TRUE(support::SamePixels(s.picture, s.repainted))
        << "the window as shown against a full repaint of it";
    EXPECT_TRUE(support::SamePixels(s.picture, expected[i].repainted, onTheMark))
        << "against Qt's own bar";
    if (std::string_view(steps[i].first) == "Tab into it") {
      EXPECT_FALSE(s.mark.empty()) << "the bar has the focus after Tab";
    }
    int offColour = 0;
    for (const QRect& dot : s.mark)
      for (int y = dot.top(); y <= dot.bottom(); ++y)
        for (int x = dot.left(); x <= dot.right(); ++x)
          if (QColor(s.picture.pixel(x, y)) != QColor(s.markColour.rgb()) && offColour++ == 0)
            ADD_FAILURE() << "the focus mark at (" << x << ", " << y << ") of "
                          << s.picture.width() << "x" << s.picture.height() << " is "
                          << support::ColourText(s.picture.pixel(x, y));
    EXPECT_EQ(offColour, 0) << "pixels of the focus mark not in the scheme's text colour "
                            << s.markColour.name().toStdString();
    int behind = 0;
    for (int y = bar.top(); y <= bar.bottom(); ++y)
      for (int x = bar.left(); x <= bar.right(); ++x)
        if (QColor(s.picture.pixel(x, y)) == kBehind &&
            QColor(expected[i].repainted.pixel(x, y)) != kBehind)
          ++behind;
    EXPECT_EQ(behind, 0) << "pixels of the bar showing what lies behind it";
  }
}

// A style that fades its trough from the resting colour to the hovered one
// and back, as Breeze and Adwaita do, over the base style of the run: the
// trough covers the bar, and what it looks like depends on more than the
// state a paint is given. `fade` stands for the animation's progress.
class FadingTroughStyle final : public QProxyStyle {
 public:
  FadingTroughStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    if (control == CC_ScrollBar && (option->subControls & SC_ScrollBarGroove)) {
      const bool hovered = option->state & State_MouseOver;
      const qreal at = fade >= 0 ? fade : (hovered ? 1 : 0);
      painter->fillRect(option->rect, QColor(40 + qRound(160 * at), 120, 200 - qRound(160 * at)));
      QStyleOptionComplex rest = *option;
      rest.subControls &= ~SC_ScrollBarGroove;
      QProxyStyle::drawComplexControl(control, &rest, painter, widget);
      return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
  }
  qreal fade = -1;  // none running
};

// A held bar under such a style follows its trough as the fade goes on, as
// Qt's own held bar does: no picture of it is kept from the fade's start.
TEST_F(StyleRun, AHeldBarFollowsATroughThatFades) {
  FadingTroughStyle fading;
  const auto held = [&fading](Rig& r) {
    r.bar->setStyle(&fading);
    r.window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&r.window));
    fading.fade = -1;
    const QPoint grip = Centre(r.bar, QStyle::SC_ScrollBarSlider);
    QTest::mouseMove(r.bar, grip);
    QTest::mousePress(r.bar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(r.bar, grip + QPoint(0, 20));
    std::vector<QImage> pictures{Shown(r.window)};
    for (const qreal at : {0.75, 0.5}) {
      fading.fade = at;
      r.bar->update();  // as a style's animation does at each of its frames
      pictures.push_back(Shown(r.window));
    }
    QTest::mouseRelease(r.bar, Qt::LeftButton, {}, grip + QPoint(0, 20));
    r.window.hide();
    r.bar->setStyle(nullptr);
    return pictures;
  };
  Rig channel(new ChannelScrollBar(nullptr));
  Rig plain(new QScrollBar(Qt::Vertical));
  channel.bar->setFocusPolicy(Qt::NoFocus);  // no focus mark
  plain.bar->setFocusPolicy(Qt::NoFocus);
  const std::vector<QImage> seen = held(channel);
  const std::vector<QImage> expected = held(plain);
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_TRUE(support::SamePixels(seen[i], expected[i])) << "frame " << i << " of the fade";
}

class StyledWindow : public StyleRun {
 protected:
  void SetUp() override {
    StyleRun::SetUp();
    if (HasFatalFailure()) return;
    form = support::ShownForm();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void TearDown() override {
    form.reset();
    StyleRun::TearDown();
  }

  std::vector<ChannelScrollBar*> Bars() const {
    return {form->sbRotV, form->sbGruenV, form->sbBlauV,
            form->sbRotH, form->sbGruenH, form->sbBlauH};
  }

  // The window as shown with `control` hidden and `stand_in`, a plain Qt
  // control made like it, at its place and just below it in the stacking
  // order, so that neighbours that reach over it lie above the stand-in too.
  QImage WithStandIn(QWidget* control, QWidget* standIn) {
    standIn->setParent(control->parentWidget());
    standIn->setGeometry(control->geometry());
    standIn->stackUnder(control);
    standIn->show();
    control->hide();
    const QImage picture = Shown(*form);
    control->show();
    delete standIn;
    return picture;
  }

  std::unique_ptr<TformQuelbrin> form;
};

// After every step (a drag, a key, a click in a groove, Tab and Shift+Tab,
// a new colour scheme, a new size) the window shows what it shows once every
// control has painted anew: no old thumb, focus mark or hole stays.
TEST_F(StyledWindow, AfterEveryStepTheWindowShowsWhatAFullRepaintShows) {
  ChannelScrollBar* bar = form->sbRotV;
  const QPoint grip = Centre(bar, QStyle::SC_ScrollBarSlider);
  const QSize designed = form->size();
  const struct {
    const char* what;
    std::function<void()> step;
  } kSteps[] = {
      {"shown", [] {}},
      {"the thumb hovered", [&] { QTest::mouseMove(bar, grip); }},
      {"the thumb held", [&] { QTest::mousePress(bar, Qt::LeftButton, {}, grip); }},
      {"one pixel down", [&] { QTest::mouseMove(bar, grip + QPoint(0, 1)); }},
      {"far down", [&] { QTest::mouseMove(bar, grip + QPoint(0, 90)); }},
      {"back up", [&] { QTest::mouseMove(bar, grip + QPoint(0, 20)); }},
      {"let go", [&] { QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(0, 20)); }},
      {"a click in another groove", [&] {
         QTest::mouseClick(form->sbGruenV, Qt::LeftButton, {},
                           Centre(form->sbGruenV, QStyle::SC_ScrollBarAddPage));
       }},
      {"a key on the background's blue", [&] {
         form->sbBlauH->setFocus();
         QTest::keyClick(form->sbBlauH, Qt::Key_PageUp);
       }},
      {"Tab", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }},
      {"Shift+Tab", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab); }},
      {"another colour scheme", [] {
         QApplication::setPalette(AnotherScheme(QApplication::palette()));
       }},
      {"Shift+Tab in it", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab); }},
      {"a smaller window", [&] { form->resize(400, 300); }},
      {"the designed size again", [&] { form->resize(designed); }},
  };
  for (const auto& s : kSteps) {
    s.step();
    const QImage step = Shown(*form);
    EXPECT_TRUE(support::SamePixels(step, Repainted(*form)))
        << s.what << ", the focus on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("nothing"));
  }
}

// Each bar without the focus shows in the window what a plain Qt scroll bar
// of its size, range and value shows in its place; the swatch's edge that
// reaches one pixel over the bar lies above either.
TEST_F(StyledWindow, EveryBarLooksAsAPlainQtBarInItsPlace) {
  const int kValues[] = {0, 37, 128, 200, 255, 1};
  const std::vector<ChannelScrollBar*> bars = Bars();
  for (std::size_t i = 0; i < bars.size(); ++i) bars[i]->SetPosition(kValues[i]);
  form->txtVordergrund->setFocus();
  for (ChannelScrollBar* bar : bars) {
    SCOPED_TRACE(bar->objectName().toStdString());
    const QImage seen = Shown(*form);
    auto* plain = new QScrollBar(Qt::Vertical);
    plain->setRange(0, 255);
    plain->setPageStep(1);
    plain->setValue(bar->value());
    const QImage expected = WithStandIn(bar, plain);
    const QRect place = DevicePixels(bar, bar->rect());
    EXPECT_TRUE(support::SamePixels(seen.copy(place), expected.copy(place)));
  }
}

// An edit draws its two-pixel sunken edge by hand and leaves its inside to
// Qt: there it shows what a plain QLineEdit without a frame, with the same
// text and margins, shows.
TEST_F(StyledWindow, EditsShowTheirTextAsAPlainLineEdit) {
  form->sbRotV->setFocus();
  for (QLineEdit* edit : form->Content()->findChildren<QLineEdit*>()) {
    SCOPED_TRACE(edit->objectName().toStdString());
    const QImage seen = Shown(*form);
    auto* plain = new QLineEdit(edit->text());
    plain->setFrame(false);
    plain->setTextMargins(2, 2, 2, 2);
    plain->setFont(edit->font());
    const QImage expected = WithStandIn(edit, plain);
    const QRect inside = DevicePixels(edit, edit->rect().adjusted(2, 2, -2, -2)).adjusted(1, 1, -1, -1);
    EXPECT_TRUE(support::SamePixels(seen.copy(inside), expected.copy(inside)));
  }
}

// A group box draws its etched frame and caption by hand and leaves nothing
// else to the style: between its frame and its controls it shows what a
// plain widget in its place shows, the window's background, and nothing of
// what lies behind.
TEST_F(StyledWindow, GroupBoxesShowTheWindowsBackgroundInside) {
  for (QGroupBox* group : {static_cast<QGroupBox*>(form->groupVordergrund),
                           static_cast<QGroupBox*>(form->groupHintergrund)}) {
    SCOPED_TRACE(group->objectName().toStdString());
    const QImage seen = Shown(*form);
    // Inside the frame's lines, below the caption's row.
    const int captionBottom = QFontMetrics(group->font()).height();
    const QRect inside = DevicePixels(
        group, QRect(QPoint(3, captionBottom + 1), QPoint(group->width() - 4, group->height() - 4)));
    std::vector<QRect> controls;
    for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      controls.push_back(DevicePixels(child, child->rect().adjusted(-1, -1, 1, 1)));
    const QImage expected = WithStandIn(group, new QWidget);
    EXPECT_TRUE(support::SamePixels(seen.copy(inside), expected.copy(inside), [&](QPoint p) {
      return InAny(controls, p + inside.topLeft());
    }));
  }
}

}  // namespace
}  // namespace QuelbrinUnit

namespace {

// Where the run asks for a colour scheme, the settings that the platform
// theme reads, in a configuration folder of the run's own.
bool WriteScheme(const QString& folder) {
  const QString scheme = qEnvironmentVariable("QUELBRINER_TEST_SCHEME");
  if (scheme.isEmpty()) return true;
  if (scheme == QLatin1String("darker")) {
    QDir(folder).mkpath(QStringLiteral("qt6ct"));
    QFile settings(folder + QStringLiteral("/qt6ct/qt6ct.conf"));
    if (!settings.open(QIODevice::WriteOnly)) return false;
    settings.write("[Appearance]\ncustom_palette=true\n"
                   "color_scheme_path=/usr/share/qt6ct/colors/darker.conf\nstyle=Fusion\n");
    return true;
  }
  // A KDE colour scheme applies as KDE applies it: its groups copied into
  // kdeglobals. Breeze's animations are turned off in its own settings, as a
  // user turns them off: the pictures are taken once a step has settled, and
  // Breeze's fades cannot be waited for (Settle).
  if (!QFile::copy(QStringLiteral("/usr/share/color-schemes/%1.colors").arg(scheme),
                   folder + QStringLiteral("/kdeglobals")))
    return false;
  QFile breeze(folder + QStringLiteral("/breezerc"));
  return breeze.open(QIODevice::WriteOnly) &&
         breeze.write("[Style]\nAnimationsEnabled=false\n") > 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The entry's own variables (NAME=VALUE, apart by spaces; an empty value
  // unsets one), before Qt reads any.
  for (const QString& assignment :
       qEnvironmentVariable("QUELBRINER_TEST_ENVIRONMENT").split(u' ', Qt::SkipEmptyParts)) {
    const qsizetype equals = assignment.indexOf(u'=');
    if (equals < 1) {
      std::fprintf(stderr, "style_tests: not NAME=VALUE: %s\n", qPrintable(assignment));
      return 1;
    }
    const QByteArray name = assignment.left(equals).toLocal8Bit();
    const QByteArray value = assignment.mid(equals + 1).toLocal8Bit();
    if (value.isEmpty())
      unsetenv(name.constData());
    else
      setenv(name.constData(), value.constData(), 1);
  }
  // The entry's QT_SCALE_FACTOR scales the offscreen screen.
  const auto screens = support::UseOffscreenScreen();
  QTemporaryDir config;
  if (!config.isValid() || !WriteScheme(config.path())) {
    std::fprintf(stderr, "style_tests: cannot write the colour scheme %s\n",
                 qPrintable(qEnvironmentVariable("QUELBRINER_TEST_SCHEME")));
    return 1;
  }
  setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
  QApplication application(argc, argv);
  QuelbrinUnit::FadesAtOnce fades;
  fades.install();
  QuelbrinUnit::fades = &fades;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
