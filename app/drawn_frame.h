#pragma once

// What Qt's public API tells of the frame that Qt draws itself around a
// window on Wayland, where the compositor leaves the frame to its clients (as
// GNOME's does).

namespace QuelbrinUnit {

// Whether a frame that Qt tells for a window may hold a shadow outside the
// window as the compositor counts it: from Qt 6.8 on, Qt's own frames on
// Wayland (Adwaita's, on GNOME) may cast one, which Qt counts into the
// window's frame margins and tells apart only through its private API.
// False on Qt 6.4, whose frames cast none, and on other platforms.
bool DrawnFrameMayHoldShadow();

}  // namespace QuelbrinUnit
