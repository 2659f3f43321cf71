#pragma once

// The promises of the control view (colour/control_view.h), as one typed
// suite that every implementation of the view runs: setters compare first and
// do nothing at all when the value is in place; a real change raises its
// change event once, synchronously, with the new value already in place; a
// scroll bar clamps into its range before it compares; a panel's label
// follows the panel's colour.
//
// A kit makes fresh controls of one implementation:
//   colour::ScrollBar& NewScrollBar(std::int32_t position);  // range 0..255
//   colour::Edit& NewEdit(const std::string& text);
//   colour::Panel& NewPanel();
//   colour::Label& NewLabel(colour::Panel& parent);  // follows parent's colour
//   void UserReplacesAll(colour::Edit&, const std::string& text);
//     // the user selects the whole text and pastes `text` over it
//   static constexpr bool kWidgets;
// A kit whose controls are widgets on screen (kWidgets) also shows what a
// setter did to the screen:
//   void Settle();  // lets everything pending happen; repaints count from here
//   int Repaints(const colour::Control&);  // since Settle(), pending ones included
//   std::int32_t Thumb(const colour::ScrollBar&);  // the position the thumb shows
//   std::uint32_t Shown(const colour::Control&);
//     // 0xRRGGBB of the colour a panel or label fills its area with, read
//     // from the screen where nothing is drawn on top

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "colour/control_view.h"

namespace promises {

template <typename Kit>
class ControlPromises : public ::testing::Test {
 protected:
  // What a setter did to the screen; controls that are no widgets have none.
  void Settle() {
    if constexpr (Kit::kWidgets) kit.Settle();
  }
  void ExpectRepainted(const colour::Control& control, bool repainted) {
    if constexpr (Kit::kWidgets) {
      EXPECT_EQ(kit.Repaints(control) > 0, repainted);
    }
  }
  void ExpectThumbAt(const colour::ScrollBar& bar, std::int32_t position) {
    if constexpr (Kit::kWidgets) {
      EXPECT_EQ(kit.Thumb(bar), position);
    }
  }
  void ExpectShown(const colour::Control& control, std::uint32_t rgb) {
    if constexpr (Kit::kWidgets) {
      EXPECT_EQ(kit.Shown(control), rgb);
    }
  }

  Kit kit;
};

TYPED_TEST_SUITE_P(ControlPromises);

// What a handler saw, event by event.
template <typename Value>
struct Seen {
  std::vector<Value> values;
  int depth = 0;
  int deepest = 0;
};

TYPED_TEST_P(ControlPromises, AScrollBarHasTheFixedRangeAndSteps) {
  const colour::ScrollBar& bar = this->kit.NewScrollBar(0);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 255);
  EXPECT_EQ(bar.SmallChange(), 1);
  EXPECT_EQ(bar.LargeChange(), 1);
}

TYPED_TEST_P(ControlPromises, AScrollBarSetToItsPositionDoesNothing) {
  for (const std::int32_t position : {0, 17, 255}) {
    SCOPED_TRACE("position " + std::to_string(position));
    colour::ScrollBar& bar = this->kit.NewScrollBar(position);
    int events = 0;
    bar.SetOnChange([&](colour::Control&) { ++events; });
    this->Settle();
    bar.SetPosition(position);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(bar.Position(), position);
    this->ExpectRepainted(bar, false);
    this->ExpectThumbAt(bar, position);
  }
}

TYPED_TEST_P(ControlPromises, AScrollBarRaisesOnceForEachRealChangeWithThePositionInPlace) {
  colour::ScrollBar& bar = this->kit.NewScrollBar(0);
  std::vector<std::int32_t> seen;
  bar.SetOnChange([&](colour::Control& sender) {
    EXPECT_EQ(&sender, static_cast<colour::Control*>(&bar));
    seen.push_back(bar.Position());
    this->ExpectThumbAt(bar, bar.Position());
  });
  const struct {
    std::int32_t set;
    bool raises;
  } kSteps[] = {{10, true},  {10, false},  {11, true},  {0, true},   {0, false},
                {255, true}, {254, true},  {254, false}, {1, true},  {255, true}};
  std::vector<std::int32_t> changes;
  for (const auto& step : kSteps) {
    SCOPED_TRACE("set " + std::to_string(step.set));
    this->Settle();
    const std::size_t before = seen.size();
    bar.SetPosition(step.set);
    // Raised before the setter returned, or not at all.
    EXPECT_EQ(seen.size(), before + (step.raises ? 1 : 0));
    EXPECT_EQ(bar.Position(), step.set);
    if (step.raises) changes.push_back(step.set);
    this->ExpectRepainted(bar, step.raises);
  }
  EXPECT_EQ(seen, changes);
}

TYPED_TEST_P(ControlPromises, AScrollBarClampsIntoItsRangeBeforeComparing) {
  const struct {
    std::int32_t start;
    std::int32_t set;
    std::int32_t position;
  } kCases[] = {
      {10, -5, 0},       {10, 300, 255},     {10, INT_MIN, 0},  {10, INT_MAX, 255},
      {10, 256, 255},    {10, -1, 0},        {0, -5, 0},        {0, -1, 0},
      {0, INT_MIN, 0},   {255, 300, 255},    {255, 256, 255},   {255, INT_MAX, 255},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + ", set " + std::to_string(c.set));
    colour::ScrollBar& bar = this->kit.NewScrollBar(c.start);
    std::vector<std::int32_t> seen;
    bar.SetOnChange([&](colour::Control&) { seen.push_back(bar.Position()); });
    this->Settle();
    bar.SetPosition(c.set);
    EXPECT_EQ(bar.Position(), c.position);
    const bool raises = c.position != c.start;
    EXPECT_EQ(seen, raises ? std::vector<std::int32_t>{c.position} : std::vector<std::int32_t>{});
    this->ExpectThumbAt(bar, c.position);
    this->ExpectRepainted(bar, raises);
  }
}

// The refresh cycle sets controls from inside their own change events; the
// nested event comes at once, inside the nested setter.
TYPED_TEST_P(ControlPromises, AScrollBarMayBeSetAgainFromItsOwnEvent) {
  colour::ScrollBar& bar = this->kit.NewScrollBar(0);
  Seen<std::int32_t> seen;
  bar.SetOnChange([&](colour::Control&) {
    seen.values.push_back(bar.Position());
    ++seen.depth;
    seen.deepest = std::max(seen.deepest, seen.depth);
    if (bar.Position() == 5) bar.SetPosition(20);
    if (bar.Position() == 20) bar.SetPosition(20);
    --seen.depth;
  });
  bar.SetPosition(5);
  EXPECT_EQ(seen.values, (std::vector<std::int32_t>{5, 20}));
  EXPECT_EQ(seen.deepest, 2);
  EXPECT_EQ(bar.Position(), 20);
}

TYPED_TEST_P(ControlPromises, AnEditSetToItsTextDoesNothing) {
  for (const char* text : {"0", "255", "", "rgb(1,2,3);", "#0A00FF;"}) {
    SCOPED_TRACE(std::string("text \"") + text + "\"");
    colour::Edit& edit = this->kit.NewEdit(text);
    int events = 0;
    edit.SetOnChange([&](colour::Control&) { ++events; });
    this->Settle();
    edit.SetText(text);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(edit.Text(), text);
    this->ExpectRepainted(edit, false);
  }
}

TYPED_TEST_P(ControlPromises, AnEditRaisesOnceForEachRealChangeWithTheTextInPlace) {
  colour::Edit& edit = this->kit.NewEdit("0");
  std::vector<std::string> seen;
  edit.SetOnChange([&](colour::Control& sender) {
    EXPECT_EQ(&sender, static_cast<colour::Control*>(&edit));
    seen.push_back(edit.Text());
  });
  // Texts are compared character for character and in length.
  const struct {
    const char* set;
    bool raises;
  } kSteps[] = {{"0", false},  {"12", true},  {"12", false}, {"12 ", true}, {" 12", true},
                {"12", true},  {"", true},    {"", false},   {"A", true},   {"a", true},
                {"a", false},  {"\xC3\xA9", true}, {"\xC3\xA9", false}, {"e", true},
                {"#0A00FF;", true}, {"#0a00FF;", true}, {"#0a00FF;", false}};
  std::vector<std::string> changes;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(std::string("set \"") + step.set + "\"");
    this->Settle();
    const std::size_t before = seen.size();
    edit.SetText(step.set);
    EXPECT_EQ(seen.size(), before + (step.raises ? 1 : 0));
    EXPECT_EQ(edit.Text(), step.set);
    if (step.raises) changes.push_back(step.set);
    this->ExpectRepainted(edit, step.raises);
  }
  EXPECT_EQ(seen, changes);
}

// A refused text is written back from inside the event it raised.
TYPED_TEST_P(ControlPromises, AnEditMayBeSetAgainFromItsOwnEvent) {
  colour::Edit& edit = this->kit.NewEdit("30");
  Seen<std::string> seen;
  edit.SetOnChange([&](colour::Control&) {
    seen.values.push_back(edit.Text());
    ++seen.depth;
    seen.deepest = std::max(seen.deepest, seen.depth);
    if (edit.Text() == "300") edit.SetText("30");
    if (edit.Text() == "30") edit.SetText("30");
    --seen.depth;
  });
  edit.SetText("300");
  EXPECT_EQ(seen.values, (std::vector<std::string>{"300", "30"}));
  EXPECT_EQ(seen.deepest, 2);
  EXPECT_EQ(edit.Text(), "30");

  seen = {};
  this->kit.UserReplacesAll(edit, "300");
  EXPECT_EQ(seen.values, (std::vector<std::string>{"300", "30"}));
  EXPECT_EQ(edit.Text(), "30");
}

TYPED_TEST_P(ControlPromises, AUserEditRaisesOnlyWhenTheTextChanges) {
  colour::Edit& edit = this->kit.NewEdit("12");
  std::vector<std::string> seen;
  edit.SetOnChange([&](colour::Control&) { seen.push_back(edit.Text()); });
  const struct {
    const char* typed;
    bool raises;
  } kSteps[] = {{"12", false}, {"7", true}, {"7", false}, {"", true},
                {"$1F", true}, {"$1F", false}, {"$1f", true}};
  std::vector<std::string> changes;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(std::string("pasted \"") + step.typed + "\"");
    const std::size_t before = seen.size();
    this->kit.UserReplacesAll(edit, step.typed);
    EXPECT_EQ(seen.size(), before + (step.raises ? 1 : 0));
    EXPECT_EQ(edit.Text(), step.typed);
    if (step.raises) changes.push_back(step.typed);
  }
  EXPECT_EQ(seen, changes);
}

TYPED_TEST_P(ControlPromises, APanelSetToItsColourDoesNothing) {
  colour::Panel& panel = this->kit.NewPanel();
  const colour::Label& label = this->kit.NewLabel(panel);
  for (const colour::Color color : {colour::clBtnFace, colour::Color{0x00000000},
                                    colour::Color{0x00FF000A}, colour::Color{0x00FFFFFF}}) {
    SCOPED_TRACE("colour " + std::to_string(color));
    panel.SetColor(color);
    this->Settle();
    panel.SetColor(color);
    EXPECT_EQ(panel.GetColor(), color);
    EXPECT_EQ(label.GetColor(), color);
    this->ExpectRepainted(panel, false);
    this->ExpectRepainted(label, false);
  }
}

TYPED_TEST_P(ControlPromises, APanelKeepsEveryColourExactlyAndItsLabelFollows) {
  colour::Panel& panel = this->kit.NewPanel();
  colour::Label& label = this->kit.NewLabel(panel);
  EXPECT_EQ(panel.GetColor(), colour::clBtnFace);
  EXPECT_EQ(label.GetColor(), colour::clBtnFace);
  label.SetFontColor(0x00000000);
  const struct {
    colour::Color color;
    std::uint32_t painted;  // 0xRRGGBB as the screen shows it; 0 for palette words
  } kColours[] = {{0x00FF000A, 0x0A00FF}, {0x00000001, 0x010000}, {0x00010000, 0x000001},
                  {colour::clWindowText, 0}, {0x00FFFFFF, 0xFFFFFF}, {colour::clBtnFace, 0},
                  {0x00EFCDAB, 0xABCDEF}};
  for (const auto& c : kColours) {
    SCOPED_TRACE("colour " + std::to_string(c.color));
    this->Settle();
    panel.SetColor(c.color);
    EXPECT_EQ(panel.GetColor(), c.color);
    EXPECT_EQ(label.GetColor(), c.color);
    EXPECT_EQ(label.FontColor(), 0x00000000u);
    this->ExpectRepainted(panel, true);
    this->ExpectRepainted(label, true);
    if (c.painted != 0) {
      this->ExpectShown(panel, c.painted);
      this->ExpectShown(label, c.painted);
    }
  }
}

TYPED_TEST_P(ControlPromises, ALabelKeepsItsFontColourOnlyWhenItChanges) {
  colour::Panel& panel = this->kit.NewPanel();
  colour::Label& label = this->kit.NewLabel(panel);
  panel.SetColor(0x00123456);
  EXPECT_EQ(label.FontColor(), colour::clWindowText);
  const struct {
    colour::Color color;
    bool changes;
  } kSteps[] = {{colour::clWindowText, false}, {0x000000FF, true}, {0x000000FF, false},
                {0x00FF0000, true},            {colour::clBtnFace, true}, {0x00000000, true},
                {0x00000000, false}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE("font colour " + std::to_string(step.color));
    this->Settle();
    label.SetFontColor(step.color);
    EXPECT_EQ(label.FontColor(), step.color);
    EXPECT_EQ(label.GetColor(), 0x00123456u) << "the background stays the panel's";
    this->ExpectRepainted(label, step.changes);
    this->ExpectRepainted(panel, false);
  }
}

REGISTER_TYPED_TEST_SUITE_P(ControlPromises, AScrollBarHasTheFixedRangeAndSteps,
                            AScrollBarSetToItsPositionDoesNothing,
                            AScrollBarRaisesOnceForEachRealChangeWithThePositionInPlace,
                            AScrollBarClampsIntoItsRangeBeforeComparing,
                            AScrollBarMayBeSetAgainFromItsOwnEvent, AnEditSetToItsTextDoesNothing,
                            AnEditRaisesOnceForEachRealChangeWithTheTextInPlace,
                            AnEditMayBeSetAgainFromItsOwnEvent,
                            AUserEditRaisesOnlyWhenTheTextChanges, APanelSetToItsColourDoesNothing,
                            APanelKeepsEveryColourExactlyAndItsLabelFollows,
                            ALabelKeepsItsFontColourOnlyWhenItChanges);

}  // namespace promises
