#include "colour/control_view.h"

#include <gtest/gtest.h>

#include <climits>

#include "colour/headless_view.h"

namespace colour {
namespace {

TEST(HeadlessScrollBar, ScrollActionsClampAndRaiseOnlyOnChange) {
  const struct {
    std::int32_t start;
    int code;
    std::int32_t track;
    std::int32_t expected;
  } kCases[] = {
      {10, 0, 0, 9},     {10, 1, 0, 11},    {10, 2, 0, 9},     {10, 3, 0, 11},
      {10, 4, 42, 42},   {10, 5, 42, 42},   {10, 6, 0, 0},     {10, 7, 0, 255},
      {10, 8, 99, 10},   {10, 9, 99, 10},   {10, -1, 99, 10},  {10, 1000, 99, 10},
      {0, 0, 0, 0},      {0, 2, 0, 0},      {255, 1, 0, 255},  {255, 3, 0, 255},
      {0, 6, 0, 0},      {255, 7, 0, 255},  {10, 5, 10, 10},   {10, 4, 10, 10},
      {10, 5, 300, 255}, {10, 5, -7, 0},    {10, 5, INT_MAX, 255}, {10, 5, INT_MIN, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + ", code " + std::to_string(c.code) +
                 ", track " + std::to_string(c.track));
    HeadlessScrollBar bar("sb", 0, 255, c.start);
    int events = 0;
    std::int32_t seenInHandler = -1;
    bar.SetOnChange([&](Control& sender) {
      ++events;
      EXPECT_EQ(&sender, &bar);
      seenInHandler = bar.Position();
    });
    bar.Scroll(c.code, c.track);
    EXPECT_EQ(bar.Position(), c.expected);
    EXPECT_EQ(events, c.expected == c.start ? 0 : 1);
    if (events == 1) {
      EXPECT_EQ(seenInHandler, c.expected);
    }
  }
}

// The target of each code on its own, with a small change of 1, a large one
// of 10 and a range that starts above 0, so that no code can borrow another's
// step or end unseen.
TEST(ScrollTarget, EachCodeTakesItsOwnStepOrEnd) {
  const struct {
    int code;
    std::int64_t expected;
  } kCases[] = {
      {0, 99}, {1, 101}, {2, 90},  {3, 110},  {4, 42},   {5, 42},
      {6, 5},  {7, 250}, {8, 100}, {9, 100},  {-1, 100}, {1000, 100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    EXPECT_EQ(ScrollTarget(c.code, 100, 42, 5, 250, 1, 10), c.expected);
  }
}

// A bar whose range spans every int: a step beyond either end stops at that
// end instead of wrapping round to the other.
TEST(HeadlessScrollBar, AStepBeyondTheIntRangeStopsAtItsEnd) {
  const struct {
    std::int32_t start;
    int code;
  } kCases[] = {{INT_MAX, 1}, {INT_MAX, 3}, {INT_MIN, 0}, {INT_MIN, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + ", code " + std::to_string(c.code));
    HeadlessScrollBar bar("sb", INT_MIN, INT_MAX, c.start);
    int events = 0;
    bar.SetOnChange([&](Control&) { ++events; });
    bar.Scroll(c.code);
    EXPECT_EQ(bar.Position(), c.start);
    EXPECT_EQ(events, 0);
  }
}

TEST(HeadlessScrollBar, AStartOutsideTheRangeIsClampedIntoIt) {
  EXPECT_EQ(HeadlessScrollBar("sb", 0, 255, 300).Position(), 255);
  EXPECT_EQ(HeadlessScrollBar("sb", 0, 255, -5).Position(), 0);
  EXPECT_EQ(HeadlessScrollBar("sb", 10, 20, 15).Position(), 15);
}

}  // namespace
}  // namespace colour
