/*
 * Keeps control values in memory and raises change events as plain nested calls. A setter that
 * reports to the probe opens a SetterScope first, then returns if the value is equal, and
 * otherwise stores it; scroll bars and edits call their handler only after storing, so a handler
 * that sets the same control again is compared with the new value. HeadlessQuelbrin joins two
 * groups, the result panel and its label, and hands them to the picker.
 */
#include "colour/headless_view.h"

#include <algorithm>
#include <cstdio>

namespace colour {

namespace {

std::string ColourText(Color color) {
  // The text has ten characters, such as 0xFF00000F for clBtnFace, and fits with its terminator.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(color));
  return buffer;
}

}  // namespace

HeadlessControl::SetterScope::SetterScope(const HeadlessControl& control,
                                          const std::string& value, bool changes)
    : control_(control) {
  if (control_.probe_ != nullptr) control_.probe_->SetterCalled(control_.name_, value, changes);
}

HeadlessControl::SetterScope::~SetterScope() {
  // Runs on the early return for an equal value too, so while the probe stays the same, calls and
  // returns reach it as properly nested pairs.
  if (control_.probe_ != nullptr) control_.probe_->SetterReturned(control_.name_);
}

HeadlessScrollBar::HeadlessScrollBar(std::string name, std::int32_t min, std::int32_t max,
                                     std::int32_t position)
    : HeadlessControl(std::move(name)),
      min_(min),
      max_(max),
      position_(std::clamp(position, min, max)) {}

void HeadlessScrollBar::SetPosition(std::int32_t value) {
  const std::int32_t clamped = std::clamp(value, min_, max_);
  // The probe is told the clamped value: 300 on a bar from 0 to 255 is reported as 255, and as no
  // change if the bar already stands there.
  const SetterScope scope(*this, std::to_string(clamped), clamped != position_);
  if (clamped == position_) return;
  position_ = clamped;
  if (onChange_) onChange_(*this);
}

HeadlessEdit::HeadlessEdit(std::string name, std::string text)
    : HeadlessControl(std::move(name)), text_(std::move(text)) {}

void HeadlessEdit::SetText(const std::string& text) {
  const SetterScope scope(*this, text, text != text_);
  Store(text);
}

void HeadlessEdit::UserEdit(const std::string& text) { Store(text); }

void HeadlessEdit::Store(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  if (onChange_) onChange_(*this);
}

void HeadlessLabel::SetFontColor(Color color) {
  const SetterScope scope(*this, ColourText(color), color != fontColor_);
  if (color == fontColor_) return;
  fontColor_ = color;
}

void HeadlessPanel::SetColor(Color color) {
  const SetterScope scope(*this, ColourText(color), color != color_);
  if (color == color_) return;
  color_ = color;
  for (HeadlessLabel* child : children_) child->ParentColorChanged(color);
}

void HeadlessPanel::AddChild(HeadlessLabel& child) {
  // Only the address is kept, so the child must still exist whenever this panel's colour changes.
  children_.push_back(&child);
  child.ParentColorChanged(color_);
}

// Initial values are put in place without raising events. With a start of 255 the bars stand at
// 255 while the channel edits still read "0".
HeadlessGroup::HeadlessGroup(const std::string& suffix, const std::string& colour,
                             std::int32_t start)
    : sbRot("sbRot" + suffix, 0, 255, start),
      sbGruen("sbGruen" + suffix, 0, 255, start),
      sbBlau("sbBlau" + suffix, 0, 255, start),
      txtRot("txtRot" + suffix, "0"),
      txtGruen("txtGruen" + suffix, "0"),
      txtBlau("txtBlau" + suffix, "0"),
      pnlRot("pnlRot" + suffix),
      pnlGruen("pnlGruen" + suffix),
      pnlBlau("pnlBlau" + suffix),
      pnl("pnl" + colour),
      txt("txt" + colour, ""),
      txtHex("txt" + colour + "Hex", "") {}

ColourGroup HeadlessGroup::Controls() {
  return {.rot = {sbRot, txtRot, pnlRot},
          .gruen = {sbGruen, txtGruen, pnlGruen},
          .blau = {sbBlau, txtBlau, pnlBlau},
          .pnl = pnl,
          .txt = txt,
          .txtHex = txtHex};
}

HeadlessQuelbrin::HeadlessQuelbrin() : picker(Controls()) { pnlErgebnis.AddChild(lblVordergrund); }

void HeadlessQuelbrin::Create() { picker.FormCreate(*this); }

void HeadlessQuelbrin::SetProbe(HeadlessProbe* probe) {
  ForEachControl(Controls(), [probe](Control& control) {
    // HeadlessControl is not derived from Control, so this casts across from one base of the
    // object to the other; a control without that base would throw std::bad_cast.
    dynamic_cast<HeadlessControl&>(control).SetProbe(probe);
  });
}

PickerControls HeadlessQuelbrin::Controls() {
  return {.vordergrund = vordergrund.Controls(),
          .hintergrund = hintergrund.Controls(),
          .pnlErgebnis = pnlErgebnis,
          .lblVordergrund = lblVordergrund};
}

}  // namespace colour
