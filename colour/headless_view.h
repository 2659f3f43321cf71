#pragma once

// Controls of our own that keep their values in memory and raise their events
// directly, with exactly the behaviour the picker relies on. With them the
// picker runs with no windowing toolkit at all: in the tests, the fuzzer and
// the benchmarks.

#include <string>
#include <utility>
#include <vector>

#include "colour/control_view.h"
#include "colour/picker.h"

namespace colour {

// Sees every setter call of the headless controls: before anything changes,
// with the value asked for and whether it differs from the current one, and
// again after the call, with every event it raised, has returned.
class HeadlessProbe {
 public:
  virtual ~HeadlessProbe() = default;
  virtual void SetterCalled(const std::string& control, const std::string& value,
                            bool changes) = 0;
  virtual void SetterReturned(const std::string& control) = 0;
};

class HeadlessControl {
 public:
  explicit HeadlessControl(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  void SetProbe(HeadlessProbe* probe) { probe_ = probe; }

 protected:
  // Reports a setter call for as long as it lives.
  class SetterScope {
   public:
    SetterScope(const HeadlessControl& control, const std::string& value, bool changes);
    ~SetterScope();
    SetterScope(const SetterScope&) = delete;
    SetterScope& operator=(const SetterScope&) = delete;

   private:
    const HeadlessControl& control_;
  };

 private:
  std::string name_;
  HeadlessProbe* probe_ = nullptr;
};

class HeadlessScrollBar final : public ScrollBar, public HeadlessControl {
 public:
  HeadlessScrollBar(std::string name, std::int32_t min, std::int32_t max,
                    std::int32_t position);

  std::int32_t Position() const override { return position_; }
  void SetPosition(std::int32_t value) override;
  std::int32_t Min() const override { return min_; }
  std::int32_t Max() const override { return max_; }
  std::int32_t SmallChange() const override { return 1; }
  std::int32_t LargeChange() const override { return 1; }
  void SetOnChange(ChangeEvent handler) override { onChange_ = std::move(handler); }
  const ChangeEvent& OnChange() const override { return onChange_; }

 private:
  std::int32_t min_;
  std::int32_t max_;
  std::int32_t position_;
  ChangeEvent onChange_;
};

class HeadlessEdit final : public Edit, public HeadlessControl {
 public:
  HeadlessEdit(std::string name, std::string text);

  std::string Text() const override { return text_; }
  void SetText(const std::string& text) override;
  void SetOnChange(ChangeEvent handler) override { onChange_ = std::move(handler); }
  const ChangeEvent& OnChange() const override { return onChange_; }

  // The user's typing, deleting or pasting that leaves `text` in the edit:
  // raises the change event when the text differs, like SetText, but is not
  // reported to the probe as a write of the program.
  void UserEdit(const std::string& text);

 private:
  void Store(const std::string& text);

  std::string text_;
  ChangeEvent onChange_;
};

class HeadlessLabel final : public Label, public HeadlessControl {
 public:
  explicit HeadlessLabel(std::string name) : HeadlessControl(std::move(name)) {}

  Color GetColor() const override { return color_; }
  Color FontColor() const override { return fontColor_; }
  void SetFontColor(Color color) override;

  // Called by the parent panel: the label's background follows it.
  void ParentColorChanged(Color color) { color_ = color; }

 private:
  Color color_ = clBtnFace;
  Color fontColor_ = clWindowText;
};

class HeadlessPanel final : public Panel, public HeadlessControl {
 public:
  explicit HeadlessPanel(std::string name) : HeadlessControl(std::move(name)) {}

  Color GetColor() const override { return color_; }
  void SetColor(Color color) override;

  // `child` follows this panel's colour from now on.
  void AddChild(HeadlessLabel& child);

 private:
  Color color_ = clBtnFace;
  std::vector<HeadlessLabel*> children_;
};

// One colour group of headless controls with their initial values, named as
// the window names them: sbRotV ... txtVordergrundHex for the foreground.
struct HeadlessGroup {
  // `suffix` ends the channel controls' names ("V"), `colour` names the
  // whole colour's ("Vordergrund"); the scroll bars start at `start`.
  HeadlessGroup(const std::string& suffix, const std::string& colour, std::int32_t start);
  ColourGroup Controls();

  HeadlessScrollBar sbRot, sbGruen, sbBlau;
  HeadlessEdit txtRot, txtGruen, txtBlau;
  HeadlessPanel pnlRot, pnlGruen, pnlBlau;
  HeadlessPanel pnl;     // the whole colour
  HeadlessEdit txt;      // its rgb notation
  HeadlessEdit txtHex;   // its hex notation
};

// The main window without a window: the controls with their initial values and
// the picker bound to them. Create() raises the creation event.
class HeadlessQuelbrin : public Control {
 public:
  HeadlessQuelbrin();

  // The window's creation event; runs FormCreate.
  void Create();
  // Reports every setter call of every control to `probe` (nullptr stops it).
  void SetProbe(HeadlessProbe* probe);
  // The controls by their roles, as the picker takes them.
  PickerControls Controls();

  HeadlessGroup vordergrund{"V", "Vordergrund", 0};
  HeadlessGroup hintergrund{"H", "Hintergrund", 255};
  HeadlessPanel pnlErgebnis{"pnlErgebnis"};
  HeadlessLabel lblVordergrund{"lblVordergrund"};

  // Declared last: bound only once every control holds its initial value.
  Picker picker;
};

}  // namespace colour
