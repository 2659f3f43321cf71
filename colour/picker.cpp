#include "colour/picker.h"

#include <array>
#include <string>

#include "colour/notation.h"

namespace colour {

namespace {

// The three channels of a group, red first, each with the colour its swatch
// shows for a value: the value in its own place, the other two channels 0.
struct ChannelRole {
  ChannelControls ColourGroup::*channel;
  Color (*swatch)(std::int32_t value);
};

constexpr std::array<ChannelRole, 3> kChannels{{
    {&ColourGroup::rot, [](std::int32_t v) { return ColorFromChannels(v, 0, 0); }},
    {&ColourGroup::gruen, [](std::int32_t v) { return ColorFromChannels(0, v, 0); }},
    {&ColourGroup::blau, [](std::int32_t v) { return ColorFromChannels(0, 0, v); }},
}};

}  // namespace

void ForEachControl(const PickerControls& controls, const std::function<void(Control&)>& fn) {
  for (const ColourGroup* group : {&controls.vordergrund, &controls.hintergrund}) {
    for (const ChannelRole& role : kChannels) {
      const ChannelControls& channel = group->*role.channel;
      fn(channel.sb);
      fn(channel.txt);
      fn(channel.pnl);
    }
    fn(group->pnl);
    fn(group->txt);
    fn(group->txtHex);
  }
  fn(controls.pnlErgebnis);
  fn(controls.lblVordergrund);
}

Picker::Picker(const PickerControls& controls) : c_(controls) {
  ForEachBinding([this](ChangingControl& control, void (Picker::*handler)(Control&)) {
    control.SetOnChange([this, handler](Control& sender) { (this->*handler)(sender); });
  });
}

Picker::~Picker() {
  ForEachBinding([](ChangingControl& control, auto) { control.SetOnChange({}); });
}

// The sixteen change bindings of the window definition.
template <typename Fn>
void Picker::ForEachBinding(Fn&& fn) {
  const ColourGroup& v = c_.vordergrund;
  const ColourGroup& h = c_.hintergrund;
  fn(v.rot.sb, &Picker::sbRotVChange);
  fn(v.gruen.sb, &Picker::sbGruenVChange);
  fn(v.blau.sb, &Picker::sbBlauVChange);
  fn(v.rot.txt, &Picker::txtRotVChange);
  fn(v.gruen.txt, &Picker::txtGruenVChange);
  fn(v.blau.txt, &Picker::txtBlauVChange);
  fn(v.txt, &Picker::txtVordergrundChange);
  fn(v.txtHex, &Picker::txtVordergrundHexChange);
  fn(h.rot.sb, &Picker::sbRotHChange);
  fn(h.gruen.sb, &Picker::sbGruenHChange);
  fn(h.blau.sb, &Picker::sbBlauHChange);
  fn(h.rot.txt, &Picker::txtRotHChange);
  fn(h.gruen.txt, &Picker::txtGruenHChange);
  fn(h.blau.txt, &Picker::txtBlauHChange);
  fn(h.txt, &Picker::txtHintergrundChange);
  fn(h.txtHex, &Picker::txtHintergrundHexChange);
}

void Picker::FormCreate(Control&) { UpdateColors(); }

void Picker::sbRotVChange(Control&) { UpdateColors(); }
void Picker::sbGruenVChange(Control&) { UpdateColors(); }
void Picker::sbBlauVChange(Control&) { UpdateColors(); }
void Picker::sbRotHChange(Control&) { UpdateColors(); }
void Picker::sbGruenHChange(Control&) { UpdateColors(); }
void Picker::sbBlauHChange(Control&) { UpdateColors(); }

void Picker::txtRotVChange(Control&) { TypedValue(c_.vordergrund.rot); }
void Picker::txtGruenVChange(Control&) { TypedValue(c_.vordergrund.gruen); }
void Picker::txtBlauVChange(Control&) { TypedValue(c_.vordergrund.blau); }
void Picker::txtRotHChange(Control&) { TypedValue(c_.hintergrund.rot); }
void Picker::txtGruenHChange(Control&) { TypedValue(c_.hintergrund.gruen); }
void Picker::txtBlauHChange(Control&) { TypedValue(c_.hintergrund.blau); }

// The notation edits are never read: whatever was typed into them is
// overwritten by the refresh.
void Picker::txtVordergrundChange(Control&) { UpdateColors(); }
void Picker::txtHintergrundChange(Control&) { UpdateColors(); }
void Picker::txtVordergrundHexChange(Control&) { UpdateColors(); }
void Picker::txtHintergrundHexChange(Control&) { UpdateColors(); }

// An accepted text moves its channel (a changed position refreshes, nested
// here); the refresh that follows in every case writes the channel's decimal
// notation back, which restores a refused text and normalises "007" or "$1F".
void Picker::TypedValue(const ChannelControls& channel) {
  if (const auto value = TryParseChannel(channel.txt.Text())) channel.sb.SetPosition(*value);
  UpdateColors();
}

void Picker::UpdateColors() {
  UpdateGroupSwatches(c_.vordergrund);
  UpdateGroupSwatches(c_.hintergrund);
  // Read back from the swatches, so the preview shows exactly what they show.
  c_.pnlErgebnis.SetColor(c_.hintergrund.pnl.GetColor());
  c_.lblVordergrund.SetFontColor(c_.vordergrund.pnl.GetColor());
  UpdateTexts();
}

void Picker::UpdateGroupSwatches(const ColourGroup& group) {
  for (const ChannelRole& role : kChannels) {
    const ChannelControls& channel = group.*role.channel;
    channel.pnl.SetColor(role.swatch(channel.sb.Position()));
  }
  group.pnl.SetColor(ColorFromChannels(group.rot.sb.Position(), group.gruen.sb.Position(),
                                       group.blau.sb.Position()));
}

void Picker::UpdateTexts() {
  UpdateGroupTexts(c_.vordergrund);
  UpdateGroupTexts(c_.hintergrund);
}

// Each write may run a whole nested refresh before it returns, so every
// channel is read afresh when it is needed and the rgb text under
// construction is this call's own.
void Picker::UpdateGroupTexts(const ColourGroup& group) {
  std::string rgb = "rgb(";
  for (const ChannelRole& role : kChannels) {
    const ChannelControls& channel = group.*role.channel;
    const std::string decimal = ChannelToDecimal(channel.sb.Position());
    rgb += decimal + (&channel == &group.blau ? ");" : ",");
    channel.txt.SetText(decimal);
  }
  group.txt.SetText(rgb);
  group.txtHex.SetText(
      RGBToHex(group.rot.sb.Position(), group.gruen.sb.Position(), group.blau.sb.Position()));
}

}  // namespace colour
