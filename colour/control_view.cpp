/*
 * Turns a scroll action into a position in two steps: ScrollTarget works out the raw target, and
 * Scroll limits it to the bar's range and passes it to SetPosition.
 */
#include "colour/control_view.h"

#include <algorithm>

namespace colour {

std::int64_t ScrollTarget(int code, std::int32_t position, std::int32_t trackPosition,
                          std::int32_t min, std::int32_t max, std::int32_t smallChange,
                          std::int32_t largeChange) {
  // 64-bit so that a step beyond either end of the int range cannot wrap
  // before the clamp.
  const std::int64_t p = position;
  switch (static_cast<ScrollCode>(code)) {
    case ScrollCode::LineUp: return p - smallChange;
    case ScrollCode::LineDown: return p + smallChange;
    case ScrollCode::PageUp: return p - largeChange;
    case ScrollCode::PageDown: return p + largeChange;
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack: return trackPosition;
    case ScrollCode::Top: return min;
    case ScrollCode::Bottom: return max;
    case ScrollCode::EndScroll: break;
  }
  // EndScroll and codes outside the enumeration end here.
  return p;
}

void ScrollBar::Scroll(int code, std::int32_t trackPosition) {
  const std::int64_t target = ScrollTarget(code, Position(), trackPosition, Min(), Max(),
                                           SmallChange(), LargeChange());
  // Clamped before narrowing, so the cast loses nothing: LineDown by 1 from 255 asks for 256, and
  // with Max 255 becomes 255 again.
  SetPosition(static_cast<std::int32_t>(std::clamp<std::int64_t>(target, Min(), Max())));
}

}  // namespace colour
