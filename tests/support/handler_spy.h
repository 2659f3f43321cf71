#pragma once

// Puts a call of a test's own in front of every handler that the window binds,
// its creation event's and the sixteen change handlers, for as long as the spy
// lives: to count them, to see what a control holds before its handler runs,
// or to make a handler throw.

#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "app/quelbrin_unit.h"

namespace QuelbrinUnit {

class HandlerSpy {
 public:
  using Before = std::function<void(colour::Control& sender)>;

  HandlerSpy(TformQuelbrin& form, Before before) : form_(form) {
    const auto wrap = [before](colour::ChangeEvent handler) {
      return [before, handler](colour::Control& sender) {
        before(sender);
        if (handler) handler(sender);
      };
    };
    onCreate_ = form.OnCreate();
    form.SetOnCreate(wrap(onCreate_));
    for (QWidget* stop : form.FocusOrder()) {
      auto& control = dynamic_cast<colour::ChangingControl&>(*stop);
      handlers_.emplace_back(&control, control.OnChange());
      control.SetOnChange(wrap(control.OnChange()));
    }
  }

  ~HandlerSpy() {
    form_.SetOnCreate(onCreate_);
    for (auto& [control, handler] : handlers_) control->SetOnChange(handler);
  }

  HandlerSpy(const HandlerSpy&) = delete;
  HandlerSpy& operator=(const HandlerSpy&) = delete;

 private:
  TformQuelbrin& form_;
  colour::ChangeEvent onCreate_;
  std::vector<std::pair<colour::ChangingControl*, colour::ChangeEvent>> handlers_;
};

}  // namespace QuelbrinUnit
