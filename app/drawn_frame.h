#pragma once

// What Qt tells of the frame that it draws itself around a window on
// Wayland, where the compositor draws none.

#include <QMargins>

class QWidget;

namespace QuelbrinUnit {

// The part of the frame that Qt draws around `window` which lies outside the
// window as the compositor counts it: the shadow that Qt's Adwaita frame
// (Qt 6.8) casts, which the window's geometry on Wayland leaves out. Null
// where Qt draws no frame, draws one without a shadow, or runs on another
// platform.
QMargins DrawnFrameShadow(const QWidget& window);

}  // namespace QuelbrinUnit
