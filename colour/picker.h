#pragma once

// The picker: the state of the tool, its handlers and its refresh cycle.
//
// The window has two colour groups, the foreground and the background, each
// with three channels (red, green, blue). A channel is a scroll bar, whose
// position is the channel's value, a decimal edit and a swatch; a group adds
// the swatch of its whole colour and the colour's rgb and hex notations.
// Below both, the preview panel shows the background colour, and its label
// the word "Vordergrund" in the foreground colour.
//
// The whole state is the six channel values, and they live only as the
// positions of the six scroll bars. An event takes one road:
//   1. the user moves a scroll bar or edits a text, and the control raises
//      its change event, synchronously;
//   2. the handler (sbRotVChange, txtRotVChange, ...) passes a decimal
//      edit's text through TryParseChannel into its scroll bar, if accepted;
//   3. UpdateColors sets the ten derived colours, group by group, then
//      UpdateTexts sets the ten derived texts: for each group its three
//      decimals, its rgb notation and its hex notation, in that order.
//
// A refresh re-enters itself: writing a text raises that edit's change event
// at once, nested inside the write, and its handler refreshes again. The
// recursion settles because every setter of the control view compares first
// and raises nothing when the value is already in place, and every text the
// cycle writes converts back to the channel it came from. A changed channel
// nests at most four refreshes (the refresh of the change, then one each for
// its decimal, rgb and hex texts); the creation event nests eight.
//
// Working values (the partial rgb text, the decimal being written) are locals
// of each call: a nested refresh builds its own, and the outer call resumes
// with its own. Every channel is read afresh from its scroll bar when needed.

#include <functional>

#include "colour/control_view.h"

namespace colour {

// One channel of a colour group: the scroll bar that holds its value, the
// edit that shows and takes it in decimal, and its swatch.
struct ChannelControls {
  ScrollBar& sb;
  Edit& txt;
  Panel& pnl;
};

// One colour group's controls, by their role in it.
struct ColourGroup {
  ChannelControls rot;
  ChannelControls gruen;
  ChannelControls blau;
  Panel& pnl;     // the whole colour
  Edit& txt;      // its rgb notation
  Edit& txtHex;   // its hex notation
};

// The controls the picker works on. Handed over by name:
//   Picker({.vordergrund = {.rot = {sbRotV, txtRotV, pnlRotV}, ...}, ...})
struct PickerControls {
  ColourGroup vordergrund;
  ColourGroup hintergrund;
  Panel& pnlErgebnis;
  Label& lblVordergrund;
};

// Calls `fn` with each of the 26 controls: each group's channels (scroll bar,
// decimal edit, swatch), its whole-colour swatch and notation edits, then the
// preview panel and its label.
void ForEachControl(const PickerControls& controls, const std::function<void(Control&)>& fn);

class Picker {
 public:
  // Attaches the sixteen change handlers. The controls must already hold their
  // initial values, so attaching runs no handler; the creation event is the
  // first thing that does.
  explicit Picker(const PickerControls& controls);
  // Detaches the handlers, so the controls may outlive the picker.
  ~Picker();

  Picker(const Picker&) = delete;
  Picker& operator=(const Picker&) = delete;

  void sbRotVChange(Control& Sender);
  void sbGruenVChange(Control& Sender);
  void sbBlauVChange(Control& Sender);
  void txtRotVChange(Control& Sender);
  void txtGruenVChange(Control& Sender);
  void txtBlauVChange(Control& Sender);
  void txtRotHChange(Control& Sender);
  void txtGruenHChange(Control& Sender);
  void txtBlauHChange(Control& Sender);
  void sbRotHChange(Control& Sender);
  void sbGruenHChange(Control& Sender);
  void sbBlauHChange(Control& Sender);
  void FormCreate(Control& Sender);
  void txtVordergrundChange(Control& Sender);
  void txtHintergrundChange(Control& Sender);
  void txtVordergrundHexChange(Control& Sender);
  void txtHintergrundHexChange(Control& Sender);

 private:
  void UpdateColors();
  void UpdateTexts();
  void UpdateGroupSwatches(const ColourGroup& group);
  void UpdateGroupTexts(const ColourGroup& group);
  void TypedValue(const ChannelControls& channel);
  template <typename Fn>
  void ForEachBinding(Fn&& fn);

  const PickerControls c_;
};

}  // namespace colour
