// The control view's promises, kept by the headless controls.

#include <deque>
#include <memory>
#include <string>

#include "colour/headless_view.h"
#include "tests/support/control_promises.h"

namespace {

// Lets the typed suite ControlPromises run against the headless controls: the suite asks for
// controls through this kit and gets back references to the abstract types. The kit owns each
// control it makes, so those references hold only while the kit lives. Casts back to the headless
// types throw std::bad_cast for a control of another kind.
class HeadlessKit {
 public:
  static constexpr bool kWidgets = false;

  colour::ScrollBar& NewScrollBar(std::int32_t position) {
    return Keep(std::make_unique<colour::HeadlessScrollBar>("sb", 0, 255, position));
  }
  colour::Edit& NewEdit(const std::string& text) {
    return Keep(std::make_unique<colour::HeadlessEdit>("txt", text));
  }
  colour::Panel& NewPanel() { return Keep(std::make_unique<colour::HeadlessPanel>("pnl")); }
  colour::Label& NewLabel(colour::Panel& parent) {
    auto& label = Keep(std::make_unique<colour::HeadlessLabel>("lbl"));
    dynamic_cast<colour::HeadlessPanel&>(parent).AddChild(label);
    return label;
  }
  void UserReplacesAll(colour::Edit& edit, const std::string& text) {
    dynamic_cast<colour::HeadlessEdit&>(edit).UserEdit(text);
  }

 private:
  template <typename T>
  T& Keep(std::unique_ptr<T> control) {
    // Bind the reference before the move, which leaves control null; the object itself stays where
    // it is.
    T& kept = *control;
    controls_.push_back(std::move(control));
    return kept;
  }

  std::deque<std::unique_ptr<colour::Control>> controls_;
};

}  // namespace

namespace promises {
INSTANTIATE_TYPED_TEST_SUITE_P(Headless, ControlPromises, HeadlessKit);
}  // namespace promises
