#include "colour/picker.h"

#include <string>

#include "colour/notation.h"

namespace colour {

TformQuelbrin::TformQuelbrin(const PickerControls& controls) : PickerControls(controls) {
  ForEachBinding([this](ChangingControl& control, void (TformQuelbrin::*handler)(Control&)) {
    control.SetOnChange([this, handler](Control& sender) { (this->*handler)(sender); });
  });
}

TformQuelbrin::~TformQuelbrin() {
  ForEachBinding([](ChangingControl& control, auto) { control.SetOnChange({}); });
}

// The sixteen change bindings of the window definition.
template <typename Fn>
void TformQuelbrin::ForEachBinding(Fn&& fn) {
  fn(sbRotV, &TformQuelbrin::sbRotVChange);
  fn(sbGruenV, &TformQuelbrin::sbGruenVChange);
  fn(sbBlauV, &TformQuelbrin::sbBlauVChange);
  fn(txtRotV, &TformQuelbrin::txtRotVChange);
  fn(txtGruenV, &TformQuelbrin::txtGruenVChange);
  fn(txtBlauV, &TformQuelbrin::txtBlauVChange);
  fn(txtVordergrund, &TformQuelbrin::txtVordergrundChange);
  fn(txtVordergrundHex, &TformQuelbrin::txtVordergrundHexChange);
  fn(sbRotH, &TformQuelbrin::sbRotHChange);
  fn(sbGruenH, &TformQuelbrin::sbGruenHChange);
  fn(sbBlauH, &TformQuelbrin::sbBlauHChange);
  fn(txtRotH, &TformQuelbrin::txtRotHChange);
  fn(txtGruenH, &TformQuelbrin::txtGruenHChange);
  fn(txtBlauH, &TformQuelbrin::txtBlauHChange);
  fn(txtHintergrund, &TformQuelbrin::txtHintergrundChange);
  fn(txtHintergrundHex, &TformQuelbrin::txtHintergrundHexChange);
}

void TformQuelbrin::FormCreate(Control&) { UpdateColors(); }

void TformQuelbrin::sbRotVChange(Control&) { UpdateColors(); }
void TformQuelbrin::sbGruenVChange(Control&) { UpdateColors(); }
void TformQuelbrin::sbBlauVChange(Control&) { UpdateColors(); }
void TformQuelbrin::sbRotHChange(Control&) { UpdateColors(); }
void TformQuelbrin::sbGruenHChange(Control&) { UpdateColors(); }
void TformQuelbrin::sbBlauHChange(Control&) { UpdateColors(); }

void TformQuelbrin::txtRotVChange(Control&) { TypedValue(txtRotV, sbRotV); }
void TformQuelbrin::txtGruenVChange(Control&) { TypedValue(txtGruenV, sbGruenV); }
void TformQuelbrin::txtBlauVChange(Control&) { TypedValue(txtBlauV, sbBlauV); }
void TformQuelbrin::txtRotHChange(Control&) { TypedValue(txtRotH, sbRotH); }
void TformQuelbrin::txtGruenHChange(Control&) { TypedValue(txtGruenH, sbGruenH); }
void TformQuelbrin::txtBlauHChange(Control&) { TypedValue(txtBlauH, sbBlauH); }

// The notation edits are never read: whatever was typed into them is
// overwritten by the refresh.
void TformQuelbrin::txtVordergrundChange(Control&) { UpdateColors(); }
void TformQuelbrin::txtHintergrundChange(Control&) { UpdateColors(); }
void TformQuelbrin::txtVordergrundHexChange(Control&) { UpdateColors(); }
void TformQuelbrin::txtHintergrundHexChange(Control&) { UpdateColors(); }

// An accepted text moves its channel (a changed position refreshes, nested
// here); the refresh that follows in every case writes the channel's decimal
// notation back, which restores a refused text and normalises "007" or "$1F".
void TformQuelbrin::TypedValue(const Edit& edit, ScrollBar& channel) {
  if (const auto value = TryParseChannel(edit.Text())) channel.SetPosition(*value);
  UpdateColors();
}

void TformQuelbrin::UpdateColors() {
  pnlRotV.SetColor(ColorFromChannels(sbRotV.Position(), 0, 0));
  pnlGruenV.SetColor(ColorFromChannels(0, sbGruenV.Position(), 0));
  pnlBlauV.SetColor(ColorFromChannels(0, 0, sbBlauV.Position()));
  pnlVordergrund.SetColor(
      ColorFromChannels(sbRotV.Position(), sbGruenV.Position(), sbBlauV.Position()));
  pnlRotH.SetColor(ColorFromChannels(sbRotH.Position(), 0, 0));
  pnlGruenH.SetColor(ColorFromChannels(0, sbGruenH.Position(), 0));
  pnlBlauH.SetColor(ColorFromChannels(0, 0, sbBlauH.Position()));
  pnlHintergrund.SetColor(
      ColorFromChannels(sbRotH.Position(), sbGruenH.Position(), sbBlauH.Position()));
  // Read back from the panels, so the preview shows exactly what the swatches
  // show.
  pnlErgebnis.SetColor(pnlHintergrund.GetColor());
  lblVordergrund.SetFontColor(pnlVordergrund.GetColor());
  UpdateTexts();
}

void TformQuelbrin::UpdateTexts() {
  UpdateGroupTexts(sbRotV, sbGruenV, sbBlauV, txtRotV, txtGruenV, txtBlauV, txtVordergrund,
                   txtVordergrundHex);
  UpdateGroupTexts(sbRotH, sbGruenH, sbBlauH, txtRotH, txtGruenH, txtBlauH, txtHintergrund,
                   txtHintergrundHex);
}

// Each write may run a whole nested refresh before it returns, so every
// channel is read afresh when it is needed and the rgb text under
// construction is this call's own.
void TformQuelbrin::UpdateGroupTexts(const ScrollBar& r, const ScrollBar& g, const ScrollBar& b,
                                     Edit& txtR, Edit& txtG, Edit& txtB, Edit& txtRgb,
                                     Edit& txtHex) {
  std::string rgb = "rgb(";
  std::string decimal = ChannelToDecimal(r.Position());
  rgb += decimal + ",";
  txtR.SetText(decimal);
  decimal = ChannelToDecimal(g.Position());
  rgb += decimal + ",";
  txtG.SetText(decimal);
  decimal = ChannelToDecimal(b.Position());
  rgb += decimal + ");";
  txtB.SetText(decimal);
  txtRgb.SetText(rgb);
  txtHex.SetText(RGBToHex(r.Position(), g.Position(), b.Position()));
}

}  // namespace colour
