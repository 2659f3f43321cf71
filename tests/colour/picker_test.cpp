/*
 * Drives the colour picker through headless controls and compares what it writes, in order, with
 * lists worked out by hand. A test attaches a Recorder as the form's probe, performs one user
 * action and then checks the recorded texts, colours and refresh nesting. A text write that
 * changes an edit starts another refresh inside the one that made it, and the innermost finds
 * nothing left to change, so the expected depth is the number of text writes plus one. Tests on
 * the fixture start after the creation event, while the creation and teardown tests build their
 * own controls to watch those phases.
 */
#include "colour/picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "colour/headless_view.h"
#include "tests/support/expected_notation.h"
#include "tests/support/follows_scroll_bars.h"

namespace colour {
namespace {

// Equality is memberwise, so comparing two vectors of these also compares the order of the writes.
// An expectation fails if the right texts are written in a different sequence.
struct Write {
  std::string control;
  std::string value;
  bool operator==(const Write&) const = default;
};

// Lets GoogleTest print a mismatch as control=value instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Write& w) {
  return out << w.control << "=" << w.value;
}

bool IsEdit(const std::string& name) { return name.rfind("txt", 0) == 0; }
// Labels count as colours because the foreground colour ends up as the font colour of
// lblVordergrund, which the probe reports under the label's name.
bool IsColour(const std::string& name) {
  return name.rfind("pnl", 0) == 0 || name.rfind("lbl", 0) == 0;
}

// Records what the refresh cycle writes, and how deeply refreshes nest: a
// refresh starts with the call that sets pnlRotV and ends when the call that
// sets txtHintergrundHex has returned.
class Recorder : public HeadlessProbe {
 public:
  // The refresh is counted before the changes flag is looked at, since a refresh that finds
  // everything in place still calls the setter of pnlRotV. The write lists take only calls that
  // really change a value, so several nested refreshes leave one entry per changed control.
  void SetterCalled(const std::string& control, const std::string& value, bool changes) override {
    if (control == "pnlRotV") {
      ++refreshes;
      maxDepth = std::max(maxDepth, ++depth);
    }
    if (changes && IsEdit(control)) texts.push_back({control, value});
    if (changes && IsColour(control)) colours.push_back({control, value});
  }
  // Closing on the return, not on the call, keeps the refresh open while the setter of
  // txtHintergrundHex runs. A refresh provoked by that last write is therefore still counted as
  // nested.
  void SetterReturned(const std::string& control) override {
    if (control == "txtHintergrundHex") --depth;
  }

  // Total of refreshes started, nested or not; zero proves that an action raised no change event.
  int refreshes = 0;
  // Refreshes open at the moment. It must be back at 0 once an action has finished.
  int depth = 0;
  int maxDepth = 0;
  std::vector<Write> texts;
  std::vector<Write> colours;
};

// Eight digits with the prefix, the form in which the probe reports a colour: 0x0A becomes
// 0x0000000A. That takes ten characters and the terminator, which fits the buffer.
std::string Hex(Color c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(c));
  return buffer;
}

class PickerTest : public ::testing::Test {
 protected:
  // No probe is attached yet, so the writes of the creation event stay out of what the tests
  // record.
  void SetUp() override { form.Create(); }

  // Records the writes of one action after the creation event.
  template <typename Action>
  Recorder Record(Action&& action) {
    Recorder recorder;
    form.SetProbe(&recorder);
    action();
    // The recorder is a local variable, so the form must let go of its address before the function
    // returns.
    form.SetProbe(nullptr);
    return recorder;
  }

  // Every derived colour and text equals its derivation from the channels.
  void ExpectDerivedFromChannels() {
    // Comparing the list of problems with an empty one makes a failure print each problem found,
    // not just that there was one.
    EXPECT_EQ(support::NotFollowingTheScrollBars(form.Controls(), NameOf),
              std::vector<std::string>{});
  }

  // The cast to a reference throws std::bad_cast if a control is not a headless one, so a wrong
  // control cannot pass unnoticed.
  static std::string NameOf(const Control& control) {
    return dynamic_cast<const HeadlessControl&>(control).Name();
  }

  HeadlessQuelbrin form;
};

// The background edit still shows "0", the notation edit is empty and the colours are the system
// defaults. A handler run during construction would already have replaced them with derived
// values.
TEST(PickerCreation, BuildingTheWindowRunsNoHandler) {
  HeadlessQuelbrin form;
  EXPECT_EQ(form.hintergrund.txtRot.Text(), "0");
  EXPECT_EQ(form.vordergrund.txt.Text(), "");
  EXPECT_EQ(form.vordergrund.pnlRot.GetColor(), clBtnFace);
  EXPECT_EQ(form.lblVordergrund.FontColor(), clWindowText);
}

TEST(PickerCreation, CreationEventGivesTheStartStateEightRefreshesDeep) {
  HeadlessQuelbrin form;
  Recorder recorder;
  // Attached before Create, unlike in the fixture, because here the creation writes are the
  // subject.
  form.SetProbe(&recorder);
  form.Create();

  // Seven texts change, each nesting one more refresh, and the eighth finds everything in place.
  // The three foreground decimal edits are not among them, as they already hold "0".
  EXPECT_EQ(recorder.maxDepth, 8);
  EXPECT_EQ(recorder.depth, 0);
  EXPECT_EQ(recorder.texts, (std::vector<Write>{
                                {"txtVordergrund", "rgb(0,0,0);"},
                                {"txtVordergrundHex", "#000000;"},
                                {"txtRotH", "255"},
                                {"txtGruenH", "255"},
                                {"txtBlauH", "255"},
                                {"txtHintergrund", "rgb(255,255,255);"},
                                {"txtHintergrundHex", "#FFFFFF;"},
                            }));

  for (const Panel* p : {&form.vordergrund.pnlRot, &form.vordergrund.pnlGruen, &form.vordergrund.pnlBlau, &form.vordergrund.pnl})
    EXPECT_EQ(p->GetColor(), 0x000000u);
  // A colour word keeps red in its lowest byte and blue in its third, the reverse of the hex
  // notation: full red is 0x0000FF here but #FF0000; as text.
  EXPECT_EQ(form.hintergrund.pnlRot.GetColor(), 0x0000FFu);
  EXPECT_EQ(form.hintergrund.pnlGruen.GetColor(), 0x00FF00u);
  EXPECT_EQ(form.hintergrund.pnlBlau.GetColor(), 0xFF0000u);
  EXPECT_EQ(form.hintergrund.pnl.GetColor(), 0xFFFFFFu);
  EXPECT_EQ(form.pnlErgebnis.GetColor(), 0xFFFFFFu);
  EXPECT_EQ(form.lblVordergrund.FontColor(), 0x000000u);
  // The label shows both groups at once, with the foreground as its font colour on the background
  // as its own colour.
  EXPECT_EQ(form.lblVordergrund.GetColor(), 0xFFFFFFu);
  for (const Edit* e : {&form.vordergrund.txtRot, &form.vordergrund.txtGruen, &form.vordergrund.txtBlau})
    EXPECT_EQ(e->Text(), "0");
  EXPECT_EQ(form.vordergrund.txt.Text(), "rgb(0,0,0);");
  EXPECT_EQ(form.vordergrund.txtHex.Text(), "#000000;");
  for (const Edit* e : {&form.hintergrund.txtRot, &form.hintergrund.txtGruen, &form.hintergrund.txtBlau})
    EXPECT_EQ(e->Text(), "255");
  EXPECT_EQ(form.hintergrund.txt.Text(), "rgb(255,255,255);");
  EXPECT_EQ(form.hintergrund.txtHex.Text(), "#FFFFFF;");
}

TEST_F(PickerTest, DraggingAThumbWritesItsGroupFourRefreshesDeep) {
  // Code 5 tracks the thumb, here to position 10. The channel moves, and the refresh then has to
  // write the decimal text as well, because no user typed it: three writes, four levels.
  const Recorder r = Record([&] { form.vordergrund.sbRot.Scroll(5, 10); });
  EXPECT_EQ(r.texts, (std::vector<Write>{{"txtRotV", "10"},
                                         {"txtVordergrund", "rgb(10,0,0);"},
                                         {"txtVordergrundHex", "#0A0000;"}}));
  // One entry per control although four refreshes ran, since the inner ones set colours that are
  // already in place. Red sits in the low byte, so position 10 gives the same word for the channel
  // and for the whole colour.
  EXPECT_EQ(r.colours, (std::vector<Write>{{"pnlRotV", Hex(0x0A)},
                                           {"pnlVordergrund", Hex(0x0A)},
                                           {"lblVordergrund", Hex(0x0A)}}));
  EXPECT_EQ(r.maxDepth, 4);
  EXPECT_EQ(r.depth, 0);

  // Releasing the thumb where it was last tracked, then the end of the scroll.
  EXPECT_EQ(Record([&] {
              form.vordergrund.sbRot.Scroll(4, 10);
              form.vordergrund.sbRot.Scroll(8);
            }).refreshes,
            0);
  ExpectDerivedFromChannels();
}

// The keys 3, 0, 0 typed over the selected "0".
TEST_F(PickerTest, TypingOverRangeTakesTheKeystrokeBack) {
  const Recorder r3 = Record([&] { form.vordergrund.txtRot.UserEdit("3"); });
  EXPECT_EQ(form.vordergrund.sbRot.Position(), 3);
  // txtRotV is missing because the user already left exactly "3" in it. Only the two notation
  // texts remain to be written, hence a depth of 3 instead of 4.
  EXPECT_EQ(r3.texts, (std::vector<Write>{{"txtVordergrund", "rgb(3,0,0);"},
                                          {"txtVordergrundHex", "#030000;"}}));
  EXPECT_EQ(r3.maxDepth, 3);

  const Recorder r30 = Record([&] { form.vordergrund.txtRot.UserEdit("30"); });
  EXPECT_EQ(form.vordergrund.sbRot.Position(), 30);
  EXPECT_EQ(r30.texts, (std::vector<Write>{{"txtVordergrund", "rgb(30,0,0);"},
                                           {"txtVordergrundHex", "#1E0000;"}}));

  // UserEdit takes the whole text the edit is left with, not the single key. 300 is above 255, so
  // the channel keeps 30 and the refresh writes "30" back. That one write nests a second refresh,
  // and no colour changes.
  const Recorder r300 = Record([&] { form.vordergrund.txtRot.UserEdit("300"); });
  EXPECT_EQ(form.vordergrund.sbRot.Position(), 30);
  EXPECT_EQ(form.vordergrund.txtRot.Text(), "30");
  EXPECT_EQ(r300.texts, (std::vector<Write>{{"txtRotV", "30"}}));
  EXPECT_TRUE(r300.colours.empty());
  EXPECT_EQ(r300.maxDepth, 2);
}

TEST_F(PickerTest, EmptyingADecimalEditRestoresItAtOnce) {
  // Done outside Record, so the writes that follow from moving the bar do not mix with those of
  // the edit. Starting at 30 also shows that an empty text brings back the current value and does
  // not count as zero.
  form.vordergrund.sbRot.SetPosition(30);
  const Recorder r = Record([&] { form.vordergrund.txtRot.UserEdit(""); });
  EXPECT_EQ(r.texts, (std::vector<Write>{{"txtRotV", "30"}}));
  EXPECT_EQ(form.vordergrund.txtRot.Text(), "30");
  EXPECT_EQ(form.vordergrund.sbRot.Position(), 30);
}

TEST_F(PickerTest, TypingIntoANotationEditIsUndoneAndMovesNoChannel) {
  form.vordergrund.sbRot.SetPosition(30);
  const Recorder r = Record([&] { form.vordergrund.txt.UserEdit("rgb(30,0,0);x"); });
  EXPECT_EQ(r.texts, (std::vector<Write>{{"txtVordergrund", "rgb(30,0,0);"}}));
  EXPECT_EQ(r.maxDepth, 2);

  for (HeadlessEdit* edit : {&form.vordergrund.txt, &form.vordergrund.txtHex, &form.hintergrund.txt,
                             &form.hintergrund.txtHex}) {
    // Well-formed notations are among the texts on purpose: even a valid colour typed here must
    // not be read back into the channels. Each text is undone at once, so the next one starts from
    // the same state.
    for (const char* typed : {"rgb(1,2,3);", "#010203;", "", "12", "\xC3\xA9", "$FF"}) {
      SCOPED_TRACE(edit->Name() + " <- \"" + typed + "\"");
      edit->UserEdit(typed);
      EXPECT_EQ(form.vordergrund.sbRot.Position(), 30);
      EXPECT_EQ(form.vordergrund.sbGruen.Position(), 0);
      EXPECT_EQ(form.hintergrund.sbRot.Position(), 255);
      ExpectDerivedFromChannels();
    }
  }
}

// Each channel alone: three texts of its own group and the colours it feeds,
// nothing of the other group.
TEST_F(PickerTest, ChangingOneChannelWritesExactlyItsThreeTextsAndColours) {
  // Both lists are in the order of writing. The third colour differs by group: the foreground goes
  // on to the label, the background to pnlErgebnis.
  const struct {
    HeadlessScrollBar* bar;
    std::vector<std::string> texts;
    std::vector<std::string> colours;
  } kCases[] = {
      {&form.vordergrund.sbRot, {"txtRotV", "txtVordergrund", "txtVordergrundHex"},
       {"pnlRotV", "pnlVordergrund", "lblVordergrund"}},
      {&form.vordergrund.sbGruen, {"txtGruenV", "txtVordergrund", "txtVordergrundHex"},
       {"pnlGruenV", "pnlVordergrund", "lblVordergrund"}},
      {&form.vordergrund.sbBlau, {"txtBlauV", "txtVordergrund", "txtVordergrundHex"},
       {"pnlBlauV", "pnlVordergrund", "lblVordergrund"}},
      {&form.hintergrund.sbRot, {"txtRotH", "txtHintergrund", "txtHintergrundHex"},
       {"pnlRotH", "pnlHintergrund", "pnlErgebnis"}},
      {&form.hintergrund.sbGruen, {"txtGruenH", "txtHintergrund", "txtHintergrundHex"},
       {"pnlGruenH", "pnlHintergrund", "pnlErgebnis"}},
      {&form.hintergrund.sbBlau, {"txtBlauH", "txtHintergrund", "txtHintergrundHex"},
       {"pnlBlauH", "pnlHintergrund", "pnlErgebnis"}},
  };
  // Drops the values and keeps the order; ExpectDerivedFromChannels covers the values.
  const auto names = [](const std::vector<Write>& writes) {
    std::vector<std::string> out;
    for (const Write& w : writes) out.push_back(w.control);
    return out;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bar->Name());
    // Foreground channels start at 0 and step down the bar, background ones
    // start at 255 and step up.
    const int code = c.bar->Position() == 0 ? 1 : 0;
    const Recorder r = Record([&] { c.bar->Scroll(code); });
    EXPECT_EQ(names(r.texts), c.texts);
    EXPECT_EQ(names(r.colours), c.colours);
    EXPECT_EQ(r.maxDepth, 4);
    ExpectDerivedFromChannels();
  }
}

TEST_F(PickerTest, ScrollActionsThatLeaveThePositionRaiseNothing) {
  const Recorder r = Record([&] {
    // The bar already stands at 0, so a step down, a page down and a jump to the start all end
    // where they began; code 8 only closes a scroll. The next line does the same at 255.
    for (int code : {0, 2, 6, 8}) form.vordergrund.sbRot.Scroll(code);
    for (int code : {1, 3, 7, 8}) form.hintergrund.sbBlau.Scroll(code);
    // Clamping comes before the comparison with the old position: -40 becomes 0 and 9000 becomes
    // 255, where these bars already are, so no change event follows.
    form.vordergrund.sbGruen.Scroll(5, -40);
    form.hintergrund.sbGruen.Scroll(4, 9000);
    form.vordergrund.sbRot.SetPosition(0);
  });
  EXPECT_EQ(r.refreshes, 0);
  EXPECT_TRUE(r.texts.empty());
}

TEST_F(PickerTest, PageStepsMoveAChannelByOne) {
  form.vordergrund.sbGruen.Scroll(3);
  EXPECT_EQ(form.vordergrund.sbGruen.Position(), 1);
  form.hintergrund.sbGruen.Scroll(2);
  EXPECT_EQ(form.hintergrund.sbGruen.Position(), 254);
  EXPECT_EQ(form.hintergrund.txtGruen.Text(), "254");
  ExpectDerivedFromChannels();
}

TEST_F(PickerTest, DraggingToEitherEndFollowsEveryTrackedPosition) {
  for (int p = 0; p <= 255; ++p) {
    form.vordergrund.sbBlau.Scroll(5, p);
    // An assertion that stops the test, as one broken position would otherwise repeat for up to
    // 256 values.
    ASSERT_EQ(form.vordergrund.txtHex.Text(), expected::Hex(0, 0, p));
  }
  form.vordergrund.sbBlau.Scroll(5, 1000);
  EXPECT_EQ(form.vordergrund.sbBlau.Position(), 255);
  form.vordergrund.sbBlau.Scroll(5, -1000);
  EXPECT_EQ(form.vordergrund.sbBlau.Position(), 0);
  ExpectDerivedFromChannels();
}

// What the user leaves in a decimal edit, and what the edit and its channel
// show afterwards. The red foreground channel starts at 30.
TEST_F(PickerTest, TypedDecimalTextIsTakenOrRestored) {
  // channel is the value expected afterwards, and 30 stands for a refused text. Leading zeros, a
  // sign, leading blanks and "$" for hexadecimal are accepted, but a trailing blank or a leading
  // tab is not. "$1000000FF" is 2^32 + 255: cut to 32 bits it would pass as 255, so the expected
  // 30 shows that overflow is refused.
  const struct {
    std::string typed;
    std::int32_t channel;
  } kCases[] = {
      {"300", 30}, {"256", 30}, {"255", 255}, {"-1", 30},  {"-0", 0},    {"007", 7},
      {"+5", 5},   {" 12", 12}, {"$1F", 31},  {"12 ", 30}, {"", 30},     {"\t7", 30},
      {"1e2", 30}, {"0x1F", 30}, {"4294967326", 30}, {"$1000000FF", 30},
      {"\xEF\xBC\x91", 30},
  };
  for (HeadlessEdit* edit : {&form.vordergrund.txtRot, &form.hintergrund.txtRot}) {
    HeadlessScrollBar& bar = edit == &form.vordergrund.txtRot ? form.vordergrund.sbRot : form.hintergrund.sbRot;
    for (const auto& c : kCases) {
      SCOPED_TRACE(edit->Name() + " <- \"" + c.typed + "\"");
      // Accepted texts move the bar, so each case has to be set back to 30 first.
      bar.SetPosition(30);
      edit->UserEdit(c.typed);
      EXPECT_EQ(bar.Position(), c.channel);
      // Holds for accepted texts too, which are rewritten in plain decimal: "007" moves the
      // channel to 7 and the edit then shows "7".
      EXPECT_EQ(edit->Text(), expected::Decimal(c.channel));
      ExpectDerivedFromChannels();
    }
  }
}

TEST_F(PickerTest, AZeroTypedInFrontIsDroppedAndATrailingBlankRefused) {
  form.vordergrund.txtBlau.UserEdit("7");
  // The value is still 7, so the channel does not move, yet the text has changed and the refresh
  // puts the plain form back.
  form.vordergrund.txtBlau.UserEdit("07");
  EXPECT_EQ(form.vordergrund.txtBlau.Text(), "7");
  form.vordergrund.txtBlau.UserEdit("12");
  form.vordergrund.txtBlau.UserEdit("12 ");
  EXPECT_EQ(form.vordergrund.txtBlau.Text(), "12");
  EXPECT_EQ(form.vordergrund.sbBlau.Position(), 12);
}

TEST_F(PickerTest, SettingAValueAlreadyInPlaceRaisesNothing) {
  // These calls come from the program, not the user, and go through the same setters that the
  // refresh uses. Nested refreshes come to an end only because setting an equal value raises no
  // change event.
  const Recorder r = Record([&] {
    form.hintergrund.sbRot.SetPosition(255);
    form.hintergrund.txtRot.SetText("255");
    form.vordergrund.txtHex.SetText("#000000;");
    form.pnlErgebnis.SetColor(0xFFFFFF);
  });
  EXPECT_EQ(r.refreshes, 0);
  EXPECT_TRUE(r.texts.empty());
  EXPECT_TRUE(r.colours.empty());
}

// Controls may outlive their picker: once it has gone, none of them has a
// handler left, and moving a channel writes nothing but its own position.
TEST(PickerEnd, LeavesNoHandlerOnTheControls) {
  // The groups are built by hand, outside any HeadlessQuelbrin, so that the picker can be
  // destroyed in the inner scope while its controls live on.
  HeadlessGroup vordergrund("V", "Vordergrund", 0);
  HeadlessGroup hintergrund("H", "Hintergrund", 255);
  HeadlessPanel pnlErgebnis("pnlErgebnis");
  HeadlessLabel lblVordergrund("lblVordergrund");
  const PickerControls controls{.vordergrund = vordergrund.Controls(),
                                .hintergrund = hintergrund.Controls(),
                                .pnlErgebnis = pnlErgebnis,
                                .lblVordergrund = lblVordergrund};
  int bound = 0;
  {
    Picker picker(controls);
    // Run here so that the notation edits hold their derived start texts, which the last lines
    // expect to find unchanged.
    picker.FormCreate(pnlErgebnis);
    ForEachControl(controls, [&](Control& control) {
      // The pointer cast yields null for controls without a change event, such as the panels, and
      // these are skipped.
      if (auto* changing = dynamic_cast<ChangingControl*>(&control))
        bound += changing->OnChange() ? 1 : 0;
    });
  }
  // Each group has three scroll bars and five edits, so two groups make 16. Without this count,
  // the loop below would also pass if no handler had ever been set.
  EXPECT_EQ(bound, 16);
  ForEachControl(controls, [](Control& control) {
    if (auto* changing = dynamic_cast<ChangingControl*>(&control)) {
      SCOPED_TRACE(dynamic_cast<HeadlessControl&>(control).Name());
      EXPECT_FALSE(changing->OnChange());
    }
  });
  // With a handler still bound, this would write "10" and a new rgb text; instead both edits keep
  // what FormCreate left.
  vordergrund.sbRot.SetPosition(10);
  EXPECT_EQ(vordergrund.txtRot.Text(), "0");
  EXPECT_EQ(vordergrund.txt.Text(), "rgb(0,0,0);");
}

}  // namespace
}  // namespace colour
