// When the stored outer place and size apply, for the orders in which Qt and
// X11 window managers report a window's first mapping, its states and its
// frame. No display: the reports are played to the decision one by one.

#include <gtest/gtest.h>

#include <QMargins>
#include <QRect>
#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/outer_placement.h"

// A rectangle as its place and size, where a comparison fails.
void PrintTo(const QRect& r, std::ostream* out) {
  *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace QuelbrinUnit {
namespace {

const QRect kOuter(432, 194, 589, 433);
// Left, top, right, bottom: a frame with a caption bar, the frame of the same
// window maximised (no borders), and none known.
const QMargins kFrame(1, 20, 1, 5);
const QMargins kMaximizedFrame(0, 20, 0, 0);
const QMargins kNone;
// mutter's frame of GNOME 48 through Xwayland, drawn by its frames client: a
// caption bar and no borders.
const QMargins kCaptionOnly(0, 37, 0, 0);
// Qt's own frame on Wayland, with the shadow it casts 10 pixels each way
// outside the window counted in; the content's own size.
const QMargins kShadowedFrame(11, 48, 11, 11);
const QSize kContent(577, 393);

struct Step {
  enum Kind { Shown, QtChanged, Activated, State, Frame, Answer, Map, Unmap, Untold } kind;
  bool normal = true;       // Qt's state, for Shown, QtChanged and Activated
  QMargins frame;           // Qt's frame, or the one reported or answered
  bool maximized = false;   // State
  bool hidden = false;      // State
  bool shadowed = false;    // Qt's frame may hold a shadow it does not tell apart
  bool held = false;        // maximised or minimised on the server as Qt reads the frame
};

// Qt's side.
Step ShownBy(QMargins qtFrame) { return {Step::Shown, true, qtFrame, false, false}; }
Step Qt(QMargins qtFrame) { return {Step::QtChanged, true, qtFrame, false, false}; }
// Qt's frame read from the server while the window manager already holds
// the window maximised, before its report of the state has come.
Step QtHeld(QMargins qtFrame) { return {Step::QtChanged, true, qtFrame, false, false, false, true}; }
Step QtNotNormal(QMargins qtFrame) { return {Step::QtChanged, false, qtFrame, false, false}; }
Step Active(QMargins qtFrame) { return {Step::Activated, true, qtFrame, false, false}; }
Step ShownShadowed() { return {Step::Shown, true, kShadowedFrame, false, false, true}; }
Step QtShadowed() { return {Step::QtChanged, true, kShadowedFrame, false, false, true}; }
Step ActiveShadowed() { return {Step::Activated, true, kShadowedFrame, false, false, true}; }
// A platform that tells no frame the desktop draws (Wayland).
Step FrameUntold() { return {Step::Untold, true, {}, false, false}; }
Step ActiveNotNormal(QMargins qtFrame) { return {Step::Activated, false, qtFrame, false, false}; }
// The window manager's side.
Step WmNormal() { return {Step::State, true, {}, false, false}; }
Step WmMaximized() { return {Step::State, true, {}, true, false}; }
Step WmMinimized() { return {Step::State, true, {}, false, true}; }
Step WmFrame(QMargins frame) { return {Step::Frame, true, frame, false, false}; }
Step AnswerFrame(QMargins frame) { return {Step::Answer, true, frame, false, false}; }
Step Mapped() { return {Step::Map, true, {}, false, false}; }
Step Unmapped() { return {Step::Unmap, true, {}, false, false}; }

// Each step as the window hands it on: Qt's events with what Qt then holds
// of the window, the window manager's reports, the answer to the request.
std::optional<QRect> Play(OuterPlacement& placement, const Step& step) {
  const OuterPlacement::QtWindow qt{true, step.normal, step.frame, step.shadowed, step.held};
  using Report = WindowManagerReport;
  switch (step.kind) {
    case Step::Shown:
      return placement.QtEvent(QEvent::Show, qt);
    case Step::QtChanged:
      return placement.QtEvent(QEvent::Move, qt);
    case Step::Activated:
      return placement.QtEvent(QEvent::WindowActivate, qt);
    case Step::State:
      return placement.Reported({Report::Kind::State, step.maximized, step.hidden, QMargins()});
    case Step::Frame:
      return placement.Reported({Report::Kind::Frame, false, false, step.frame});
    case Step::Answer:
      return placement.FrameAnswered(step.frame);
    case Step::Map:
      return placement.Reported({Report::Kind::Mapped, false, false, QMargins()});
    case Step::Unmap:
      return placement.Reported({Report::Kind::Unmapped, false, false, QMargins()});
    case Step::Untold:
      return placement.FrameUntold(kContent);
  }
  return std::nullopt;
}

// The window is placed at a step, inside a frame: its client area and the
// frame together make the stored outer rectangle; or, with `content`, at the
// stored place with the content's size.
struct Placed {
  int step;
  QMargins inside;
  bool content = false;
};

struct Order {
  std::string name;
  std::vector<Step> steps;
  std::vector<Placed> placed;  // in step order; empty: never placed
};

std::ostream& operator<<(std::ostream& out, const Order& order) { return out << order.name; }

// The orders seen from window managers, and those a slower or faster one
// could send: each a first mapping, then what the user does with the window.
const std::vector<Order> kOrders = {
    // A window manager that answers a request for the frame: the window is
    // placed before it is first mapped, and nothing later moves it.
    // The orders of openbox, then of metacity and icewm, then of fluxbox.
    {"frame answered, then the state, the frame and the mapping",
     {AnswerFrame(kFrame), ShownBy(kNone), WmNormal(), WmFrame(kFrame), Mapped(), Qt(kFrame),
      Active(kFrame)},
     {{0, kFrame}}},
    {"frame answered, then the frame, the state and the mapping",
     {AnswerFrame(kFrame), ShownBy(kNone), WmFrame(kFrame), WmNormal(), Mapped(), Qt(kFrame),
      Active(kFrame)},
     {{0, kFrame}}},
    {"frame answered, then the mapping and the frame",
     {AnswerFrame(kFrame), ShownBy(kNone), Mapped(), WmFrame(kFrame), Qt(kFrame), Active(kFrame)},
     {{0, kFrame}}},
    // The user maximises the window before Qt has read its frame (a busy
    // machine): Qt reads the maximised frame while its state is still to be
    // reported; the restore gives the frame of the normal state.
    {"maximised before Qt read the frame, the state reported after",
     {AnswerFrame(kFrame), ShownBy(kNone), Mapped(), QtHeld(kMaximizedFrame), WmMaximized(),
      WmFrame(kMaximizedFrame), WmNormal(), WmFrame(kFrame), Qt(kFrame)},
     {{0, kFrame}, {7, kFrame}}},
    // A rule that maps the window maximised makes the answer the maximised
    // frame; the frame of the normal state corrects it once known.
    {"frame answered for a window mapped maximised by a rule",
     {AnswerFrame(kMaximizedFrame), ShownBy(kNone), WmMaximized(), Mapped(),
      WmFrame(kMaximizedFrame), QtNotNormal(kMaximizedFrame), WmNormal(), WmFrame(kFrame),
      Qt(kFrame)},
     {{0, kMaximizedFrame}, {7, kFrame}}},
    {"frame answered unlike the one that comes with the mapping",
     {AnswerFrame(kMaximizedFrame), ShownBy(kNone), Mapped(), WmFrame(kFrame), Qt(kFrame),
      Active(kFrame)},
     {{0, kMaximizedFrame}, {4, kFrame}}},
    // mutter answers before it has made the frame: no frame at all. The
    // frame comes as the window maps, and Qt's first reading of it places
    // the window inside it.
    {"no frame answered, the frame made as the window maps",
     {AnswerFrame(kNone), ShownBy(kNone), WmFrame(kCaptionOnly), Mapped(), Qt(kCaptionOnly),
      Active(kCaptionOnly)},
     {{0, kNone}, {4, kCaptionOnly}}},
    // No answer: the frame becomes known after the mapping, and the window
    // is placed when Qt first tells of it.
    {"frame reported after the mapping, read by Qt at the next move",
     {ShownBy(kNone), Mapped(), Qt(kNone), WmFrame(kFrame), Qt(kFrame), Active(kFrame)},
     {{4, kFrame}}},
    {"frame reported before the mapping, read by Qt at the next move",
     {ShownBy(kNone), WmFrame(kFrame), Mapped(), Qt(kFrame), Active(kFrame)}, {{3, kFrame}}},
    {"frame known to Qt when shown", {ShownBy(kFrame), Mapped(), Active(kFrame)}, {{0, kFrame}}},
    {"frame known only at the activation", {ShownBy(kNone), Mapped(), Active(kFrame)}, {{2, kFrame}}},
    {"no frame by the first activation: there is none, and a late one changes nothing",
     {ShownBy(kNone), Mapped(), Active(kNone), WmFrame(kFrame), Qt(kFrame)}, {}},
    {"an answer after the first mapping is too late",
     {ShownBy(kNone), Mapped(), AnswerFrame(kFrame), Qt(kFrame)}, {{3, kFrame}}},
    // Mapped maximised (a window rule): nothing is sized while maximised;
    // the first restore places the window inside the frame that the window
    // manager reports for the normal state, not the maximised one Qt holds.
    {"mapped maximised, the state before the frame",
     {ShownBy(kNone), WmMaximized(), Mapped(), WmFrame(kMaximizedFrame),
      QtNotNormal(kMaximizedFrame), ActiveNotNormal(kMaximizedFrame), WmNormal(),
      Qt(kMaximizedFrame), WmFrame(kFrame), Qt(kFrame)},
     {{8, kFrame}}},
    {"mapped maximised, the frame before the state",
     {ShownBy(kNone), WmFrame(kMaximizedFrame), WmMaximized(), Mapped(),
      QtNotNormal(kMaximizedFrame), ActiveNotNormal(kMaximizedFrame), WmNormal(),
      WmFrame(kFrame), Qt(kFrame)},
     {{7, kFrame}}},
    {"mapped maximised, restored: Qt learns the normal state before the window manager's report",
     {ShownBy(kNone), WmMaximized(), Mapped(), QtNotNormal(kMaximizedFrame), Qt(kMaximizedFrame),
      WmNormal(), WmFrame(kFrame), Qt(kFrame)},
     {{6, kFrame}}},
    {"mapped maximised, restored: the frame is reported again unchanged",
     {ShownBy(kNone), WmMaximized(), Mapped(), QtNotNormal(kMaximizedFrame), WmNormal(),
      WmFrame(kMaximizedFrame), Qt(kMaximizedFrame)},
     {{5, kMaximizedFrame}}},
    {"mapped maximised, restored and maximised again before the restored frame came",
     {ShownBy(kNone), WmMaximized(), Mapped(), QtNotNormal(kMaximizedFrame), WmNormal(),
      WmMaximized(), WmFrame(kMaximizedFrame), QtNotNormal(kMaximizedFrame), WmNormal(),
      WmFrame(kFrame), Qt(kFrame)},
     {{9, kFrame}}},
    // Mapped minimised: the window stays as it is until the user restores
    // it, then takes its place once.
    {"mapped minimised, never mapped until restored",
     {ShownBy(kNone), WmMinimized(), QtNotNormal(kNone), WmFrame(kFrame), WmNormal(), Mapped(),
      Qt(kFrame), Active(kFrame)},
     {{6, kFrame}}},
    {"mapped minimised, Qt still normal when the frame comes",
     {ShownBy(kNone), WmMinimized(), Qt(kFrame), Active(kFrame), WmNormal(), Mapped(), Qt(kFrame)},
     {{6, kFrame}}},
    {"unmapped before a frame was known, placed once mapped again",
     {ShownBy(kNone), Mapped(), Unmapped(), Qt(kFrame), Active(kFrame), Mapped(), Qt(kFrame)},
     {{6, kFrame}}},
    // Once placed, the place is the user's: moved or resized, then
    // maximised and restored, the window comes back where the user left it.
    {"moved by the user, then maximised and restored",
     {ShownBy(kNone), Mapped(), WmFrame(kFrame), Qt(kFrame), Qt(kFrame), WmMaximized(),
      QtNotNormal(kMaximizedFrame), WmNormal(), WmFrame(kFrame), Qt(kFrame), Active(kFrame)},
     {{3, kFrame}}},
    // Wayland: the window starts at its content's size; a frame that Qt
    // draws and tells makes the outer size the stored one whenever Qt first
    // tells it, but not one that may hold a shadow Qt does not tell apart:
    // the window keeps its content's size, also when the frame changes.
    {"Wayland, a frame the compositor draws and never tells",
     {FrameUntold(), ShownBy(kNone), Qt(kNone), Active(kNone), Qt(kNone)},
     {{0, kNone, true}}},
    {"Wayland, Qt's frame with its shadow when shown",
     {FrameUntold(), ShownShadowed(), ActiveShadowed(), QtShadowed()}, {{0, kNone, true}}},
    {"Wayland, Qt's frame with its shadow known at the activation",
     {FrameUntold(), ShownBy(kNone), ActiveShadowed(), Active(kFrame)}, {{0, kNone, true}}},
    {"Wayland, Qt's frame without a shadow",
     {FrameUntold(), ShownBy(kFrame), Active(kFrame)}, {{0, kNone, true}, {1, kFrame}}},
    {"Wayland, untold once shown is too late",
     {ShownBy(kNone), Mapped(), FrameUntold(), Active(kNone)}, {}},
    {"placed before mapping, moved, minimised, restored",
     {AnswerFrame(kFrame), ShownBy(kNone), Mapped(), Qt(kFrame), WmMinimized(), Unmapped(),
      QtNotNormal(kFrame), WmNormal(), Mapped(), Qt(kFrame)},
     {{0, kFrame}}},
};

class OuterPlacementOrders : public testing::TestWithParam<Order> {};

TEST_P(OuterPlacementOrders, PlacesWhereAndWhenTheStoredPlaceApplies) {
  const Order& order = GetParam();
  OuterPlacement placement(kOuter, kContent);
  auto expected = order.placed.begin();
  for (int i = 0; i < static_cast<int>(order.steps.size()); ++i) {
    const std::optional<QRect> placed = Play(placement, order.steps[i]);
    SCOPED_TRACE("step " + std::to_string(i));
    if (expected != order.placed.end() && expected->step == i) {
      ASSERT_TRUE(placed.has_value()) << "not placed at this step";
      if (expected->content)
        EXPECT_EQ(*placed, QRect(kOuter.topLeft(), kContent));
      else
        EXPECT_EQ(placed->marginsAdded(expected->inside), kOuter);
      ++expected;
    } else {
      EXPECT_FALSE(placed.has_value()) << "placed at " << placed->x() << "," << placed->y() << " "
                                       << placed->width() << "x" << placed->height();
    }
  }
  EXPECT_TRUE(placement.Settled()) << "the stored place should have applied for good, or never";
}

// Of Qt's events, those that tell of the window's showing, place, size,
// state and activation place a window whose frame is known; others do not.
TEST(OuterPlacementQtEvents, OnlyTheShowMovesResizesStateChangesAndActivationPlace) {
  const struct {
    QEvent::Type type;
    const char* name;
    bool places;
  } kEvents[] = {
      {QEvent::Show, "Show", true},
      {QEvent::Move, "Move", true},
      {QEvent::Resize, "Resize", true},
      {QEvent::WindowStateChange, "WindowStateChange", true},
      {QEvent::WindowActivate, "WindowActivate", true},
      {QEvent::Paint, "Paint", false},
      {QEvent::FocusIn, "FocusIn", false},
      {QEvent::Hide, "Hide", false},
      {QEvent::WindowDeactivate, "WindowDeactivate", false},
  };
  for (const auto& event : kEvents) {
    OuterPlacement placement(kOuter, kContent);
    const std::optional<QRect> placed = placement.QtEvent(event.type, {true, true, kFrame});
    EXPECT_EQ(placed.has_value(), event.places) << event.name;
    EXPECT_EQ(OuterPlacement::Heeds(event.type), event.places) << event.name;
  }
}

// The ways a window comes to be placed inside `frame`, the last step placing
// it: the frame answered before the first mapping, known at the activation,
// reported as a window mapped maximised is restored, and reported unlike the
// answer that came before the mapping.
std::vector<std::vector<Step>> WaysToBePlaced(const QMargins& frame) {
  const QMargins otherAnswer(10, 10, 10, 10);
  return {{AnswerFrame(frame)},
          {ShownBy(kNone), Mapped(), Active(frame)},
          {ShownBy(kNone), WmMaximized(), Mapped(), QtNotNormal(kMaximizedFrame), WmNormal(),
           WmFrame(frame)},
          {AnswerFrame(otherAnswer), ShownBy(kNone), Mapped(), WmFrame(frame), Qt(frame)}};
}

// The stored outer rectangle against the available area of a screen: where
// it fits it stays; else it moves by the least amount, never shrinks.
TEST(OuterPlacementArea, FitsTheStoredPlaceIntoTheAvailableArea) {
  const struct {
    const char* name;
    QRect outer;
    QRect area;
    QRect fitted;
  } kRows[] = {
      {"fits", kOuter, {0, 0, 1280, 1024}, kOuter},
      {"fits, touching the right and bottom edges", {691, 591, 589, 433}, {0, 0, 1280, 1024},
       {691, 591, 589, 433}},
      {"one pixel too far right and down", {692, 592, 589, 433}, {0, 0, 1280, 1024},
       {691, 591, 589, 433}},
      {"1366x768 at 1.25", kOuter, {0, 0, 1093, 614}, {432, 181, 589, 433}},
      {"1920x1080 at 1.75", kOuter, {0, 0, 1097, 617}, {432, 184, 589, 433}},
      {"1920x1080 at 2", kOuter, {0, 0, 960, 540}, {371, 107, 589, 433}},
      {"off the left and top", {-50, -20, 589, 433}, {0, 0, 1280, 1024}, {0, 0, 589, 433}},
      {"under a panel at the top", {432, 10, 589, 433}, {0, 30, 1280, 994}, {432, 30, 589, 433}},
      {"beside a panel at the left", {20, 194, 589, 433}, {48, 0, 1232, 1024},
       {48, 194, 589, 433}},
      {"above a panel at the bottom", kOuter, {0, 0, 1280, 600}, {432, 167, 589, 433}},
      {"wider than the area", kOuter, {0, 0, 500, 1024}, {0, 194, 589, 433}},
      {"wider and higher than the area", kOuter, {10, 20, 400, 300}, {10, 20, 589, 433}},
      {"as large as the area", {0, 0, 589, 433}, {100, 50, 589, 433}, {100, 50, 589, 433}},
      {"on a second screen to the right", {2800, 800, 589, 433}, {1280, 0, 1920, 1080},
       {2611, 647, 589, 433}},
      {"no area known", {2000, 2000, 589, 433}, QRect(), {2000, 2000, 589, 433}},
  };
  for (const auto& row : kRows) {
    EXPECT_EQ(OuterPlacement::Fitted(row.outer, row.area), row.fitted) << row.name;
    // The window is placed there, whichever way it comes to be placed.
    for (const std::vector<Step>& steps : WaysToBePlaced(kFrame)) {
      OuterPlacement placement(row.outer, kContent, row.area);
      std::optional<QRect> placed;
      for (const Step& step : steps) placed = Play(placement, step);
      ASSERT_TRUE(placed.has_value()) << row.name << ": not placed";
      EXPECT_EQ(placed->marginsAdded(kFrame), row.fitted) << row.name;
      EXPECT_EQ(placement.Outer(), row.fitted) << row.name;
    }
  }
}

// Inside the designed frame (6 pixels each side, 34 above) or a thinner one
// the stored outer size holds; a thicker frame would leave the content less
// than its size, and the outer size grows each way by what the frame takes
// beyond the designed one, fitted to the area as the stored size is.
TEST(OuterPlacementFrame, GivesTheContentItsWholeSizeInsideAThickFrame) {
  const QRect screen(0, 0, 1280, 1024);
  const struct {
    const char* name;
    QMargins frame;
    QRect area;
    QRect outer;
  } kRows[] = {
      {"the designed frame", {6, 34, 6, 6}, screen, kOuter},
      {"a thinner frame", kFrame, screen, kOuter},
      {"no side borders", kMaximizedFrame, screen, kOuter},
      {"a pixel wider and higher than designed", {6, 35, 7, 6}, screen, {432, 194, 590, 434}},
      {"xfwm4's xhdpi frame at 150 %", {8, 39, 8, 8}, screen, {432, 194, 593, 440}},
      {"wider only", {10, 20, 10, 5}, screen, {432, 194, 597, 433}},
      {"higher only", {1, 60, 1, 5}, screen, {432, 194, 589, 458}},
      {"thick, moved by the least amount into the area", {20, 60, 20, 20}, {0, 0, 1000, 600},
       {383, 127, 617, 473}},
      {"thick, fits only grown past the stored place's far edges", {20, 60, 20, 20},
       {0, 0, 1049, 667}, {432, 194, 617, 473}},
      {"thick, larger than the area", {20, 60, 20, 20}, {0, 30, 600, 440}, {0, 30, 617, 473}},
  };
  for (const auto& row : kRows) {
    int way = 0;
    for (const std::vector<Step>& steps : WaysToBePlaced(row.frame)) {
      SCOPED_TRACE(std::string(row.name) + ", way " + std::to_string(way++));
      OuterPlacement placement(kOuter, kContent, row.area);
      std::optional<QRect> placed;
      for (const Step& step : steps) placed = Play(placement, step);
      ASSERT_TRUE(placed.has_value()) << "not placed";
      EXPECT_EQ(placed->marginsAdded(row.frame), row.outer);
      EXPECT_TRUE(placed->width() >= kContent.width() && placed->height() >= kContent.height())
          << "client area " << placed->width() << "x" << placed->height();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, OuterPlacementOrders, testing::ValuesIn(kOrders),
                         [](const testing::TestParamInfo<Order>& info) {
                           // "frame known late" gives FrameKnownLate.
                           std::string name;
                           bool wordStart = true;
                           for (const char c : info.param.name) {
                             const auto u = static_cast<unsigned char>(c);
                             if (std::isalnum(u))
                               name += static_cast<char>(wordStart ? std::toupper(u) : u);
                             wordStart = !std::isalnum(u);
                           }
                           return name;
                         });

}  // namespace
}  // namespace QuelbrinUnit
