#pragma once

// The window as the application starts it at 96 pixels per inch: made from
// its definition, its create event raised, shown and asked to be active.
// The caller waits for it to become active, where a test needs the focus.

#include <memory>

#include "app/quelbrin_unit.h"

namespace support {

inline std::unique_ptr<QuelbrinUnit::TformQuelbrin> ShownForm() {
  auto form = std::make_unique<QuelbrinUnit::TformQuelbrin>();
  form->ApplyDefinition(96);
  form->RaiseCreate();
  form->show();
  form->activateWindow();
  return form;
}

}  // namespace support
