#pragma once

// What an X11 window manager reports of a top-level window, read from the
// native events Qt hands the window. Qt reads the frame only after the
// window's geometry changes, so right after a maximised window is restored it
// still has the maximised frame; the window manager's own report comes a
// moment later.

#include <QByteArray>
#include <QMargins>
#include <optional>

#include "app/outer_placement.h"

class QWidget;

namespace QuelbrinUnit {

// The report that a native event of `window` carries, read from the window
// manager's property as it now stands; nothing for any other event or on a
// platform other than X11.
std::optional<WindowManagerReport> ReportIn(const QWidget& window, const QByteArray& eventType,
                                            void* message);

// The frame that the window manager will put around `window`, asked for
// before the window is first mapped (_NET_REQUEST_FRAME_EXTENTS) and waited
// for at most `limitMs` milliseconds; nothing where the window manager does
// not offer to answer, or on a platform other than X11.
std::optional<QMargins> AskFrame(const QWidget& window, int limitMs);

}  // namespace QuelbrinUnit
