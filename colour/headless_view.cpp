#include "colour/headless_view.h"

#include <algorithm>
#include <cstdio>

namespace colour {

namespace {

std::string ColorText(Color color) {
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
  const SetterScope scope(*this, ColorText(color), color != fontColor_);
  if (color == fontColor_) return;
  fontColor_ = color;
}

void HeadlessPanel::SetColor(Color color) {
  const SetterScope scope(*this, ColorText(color), color != color_);
  if (color == color_) return;
  color_ = color;
  for (HeadlessLabel* child : children_) child->ParentColorChanged(color);
}

void HeadlessPanel::AddChild(HeadlessLabel& child) {
  children_.push_back(&child);
  child.ParentColorChanged(color_);
}

HeadlessQuelbrin::HeadlessQuelbrin() : picker(Controls()) { pnlErgebnis.AddChild(lblVordergrund); }

void HeadlessQuelbrin::Create() { picker.FormCreate(*this); }

void HeadlessQuelbrin::SetProbe(HeadlessProbe* probe) {
  for (HeadlessControl* control : All()) control->SetProbe(probe);
}

PickerControls HeadlessQuelbrin::Controls() {
  return {sbRotV,         sbGruenV,    sbBlauV,   txtRotV,        txtGruenV,      txtBlauV,
          pnlRotV,        pnlGruenV,   pnlBlauV,  pnlVordergrund, sbRotH,         sbGruenH,
          sbBlauH,        txtRotH,     txtGruenH, txtBlauH,       pnlRotH,        pnlGruenH,
          pnlBlauH,       pnlHintergrund, pnlErgebnis, lblVordergrund, txtVordergrund,
          txtHintergrund, txtVordergrundHex, txtHintergrundHex};
}

std::vector<HeadlessControl*> HeadlessQuelbrin::All() {
  return {&sbRotV,   &sbGruenV,       &sbBlauV,        &txtRotV,         &txtGruenV,
          &txtBlauV, &pnlRotV,        &pnlGruenV,      &pnlBlauV,        &pnlVordergrund,
          &sbRotH,   &sbGruenH,       &sbBlauH,        &txtRotH,         &txtGruenH,
          &txtBlauH, &pnlRotH,        &pnlGruenH,      &pnlBlauH,        &pnlHintergrund,
          &pnlErgebnis, &lblVordergrund, &txtVordergrund, &txtHintergrund, &txtVordergrundHex,
          &txtHintergrundHex};
}

}  // namespace colour
