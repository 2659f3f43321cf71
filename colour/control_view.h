#pragma once

// The control view: what the picker needs of a scroll bar, an edit, a panel
// and a label, and nothing more. A toolkit stands behind it (the Qt window)
// or nothing does (the headless controls in headless_view.h).
//
// Every implementation must keep these promises, because the refresh cycle
// re-enters itself through the change events and only comes to rest because
// of them:
//   - a setter compares the new value with the current one first and, when
//     they are equal, does nothing at all and raises nothing;
//   - a change event is raised once, synchronously, after the new value is in
//     place, so the handler already reads it;
//   - a scroll bar clamps every position into Min..Max before comparing.

#include <cstdint>
#include <functional>
#include <string>

namespace colour {

// A colour word as made by ColorFromChannels. A word with a non-zero high
// byte names a colour of the desktop's palette instead; the toolkit resolves
// it when painting.
using Color = std::uint32_t;
inline constexpr Color clBtnFace = 0xFF00000Fu;
inline constexpr Color clWindowText = 0xFF000008u;

class Control {
 public:
  virtual ~Control() = default;
};

// A change event's handler; it receives the control that raised the event.
using ChangeEvent = std::function<void(Control& sender)>;

// A control that raises a change event: scroll bars and edits.
class ChangingControl : public Control {
 public:
  // Attaches the handler. Attaching raises nothing; an empty function
  // detaches.
  virtual void SetOnChange(ChangeEvent handler) = 0;
  // The handler attached now.
  virtual const ChangeEvent& OnChange() const = 0;
};

// The scroll actions of a scroll bar, by their platform codes.
enum class ScrollCode : int {
  LineUp = 0,
  LineDown = 1,
  PageUp = 2,
  PageDown = 3,
  ThumbPosition = 4,
  ThumbTrack = 5,
  Top = 6,
  Bottom = 7,
  EndScroll = 8,
};

class ScrollBar : public ChangingControl {
 public:
  virtual std::int32_t Position() const = 0;
  // Clamps into Min..Max; raises the change event only if the clamped value
  // differs from the current position.
  virtual void SetPosition(std::int32_t value) = 0;
  virtual std::int32_t Min() const = 0;
  virtual std::int32_t Max() const = 0;
  virtual std::int32_t SmallChange() const = 0;
  virtual std::int32_t LargeChange() const = 0;

  // A user's scroll action: works out the new position from the code and
  // sets it as SetPosition does. trackPosition is used only by the two thumb
  // codes; codes above Bottom, known or not, leave the position alone.
  void Scroll(int code, std::int32_t trackPosition = 0);
};

// The position a scroll action asks for, before clamping.
std::int64_t ScrollTarget(int code, std::int32_t position, std::int32_t trackPosition,
                          std::int32_t min, std::int32_t max, std::int32_t smallChange,
                          std::int32_t largeChange);

class Edit : public ChangingControl {
 public:
  virtual std::string Text() const = 0;
  // Raises the change event only if the text differs from the current one.
  virtual void SetText(const std::string& text) = 0;
};

class Panel : public Control {
 public:
  virtual Color GetColor() const = 0;
  // Stores and repaints only if the colour differs; children that follow
  // their parent's colour take it as well.
  virtual void SetColor(Color color) = 0;
};

class Label : public Control {
 public:
  // The label's own background: always its parent panel's colour.
  virtual Color GetColor() const = 0;
  virtual Color FontColor() const = 0;
  // Stores and repaints only if the colour differs.
  virtual void SetFontColor(Color color) = 0;
};

}  // namespace colour
