#pragma once

// The picker: the state of the tool, its handlers and its refresh cycle.
//
// The whole state is six channel values, and they live only as the positions
// of the six scroll bars. Everything else on screen, ten colours and ten
// texts, is derived from them by UpdateColors, which sets the colours and then
// calls UpdateTexts to set the texts. Every change event of a scroll bar or an
// edit runs that refresh; a decimal edit first passes its text through
// TryParseChannel into its scroll bar.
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
// with its own.

#include "colour/control_view.h"

namespace colour {

// The controls the picker works on, under the names the window definition
// gives them.
struct PickerControls {
  ScrollBar& sbRotV;
  ScrollBar& sbGruenV;
  ScrollBar& sbBlauV;
  Edit& txtRotV;
  Edit& txtGruenV;
  Edit& txtBlauV;
  Panel& pnlRotV;
  Panel& pnlGruenV;
  Panel& pnlBlauV;
  Panel& pnlVordergrund;
  ScrollBar& sbRotH;
  ScrollBar& sbGruenH;
  ScrollBar& sbBlauH;
  Edit& txtRotH;
  Edit& txtGruenH;
  Edit& txtBlauH;
  Panel& pnlRotH;
  Panel& pnlGruenH;
  Panel& pnlBlauH;
  Panel& pnlHintergrund;
  Panel& pnlErgebnis;
  Label& lblVordergrund;
  Edit& txtVordergrund;
  Edit& txtHintergrund;
  Edit& txtVordergrundHex;
  Edit& txtHintergrundHex;
};

// The picker holds its controls under their own names (sbRotV, txtRotV, ...)
// by taking them on as its private base.
class TformQuelbrin : private PickerControls {
 public:
  // Attaches the sixteen change handlers. The controls must already hold their
  // initial values, so attaching runs no handler; the creation event is the
  // first thing that does.
  explicit TformQuelbrin(const PickerControls& controls);
  // Detaches the handlers, so the controls may outlive the picker.
  ~TformQuelbrin();

  TformQuelbrin(const TformQuelbrin&) = delete;
  TformQuelbrin& operator=(const TformQuelbrin&) = delete;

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
  void TypedValue(const Edit& edit, ScrollBar& channel);
  void UpdateGroupTexts(const ScrollBar& r, const ScrollBar& g, const ScrollBar& b, Edit& txtR,
                        Edit& txtG, Edit& txtB, Edit& txtRgb, Edit& txtHex);
  template <typename Fn>
  void ForEachBinding(Fn&& fn);
};

}  // namespace colour
