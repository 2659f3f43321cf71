#pragma once

// What an X11 window manager reports of a top-level window, read from the
// native events Qt hands the window. Qt reads the frame only after the
// window's geometry changes, so right after a maximised window is restored it
// still has the maximised frame; the window manager's own report comes a
// moment later.

#include <QByteArray>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <memory>
#include <optional>

#include "app/outer_placement.h"

class QWidget;

namespace QuelbrinUnit {

// The report that a native event of `window` carries, read from the window
// manager's property as it now stands; nothing for any other event or on a
// platform other than X11.
std::optional<WindowManagerReport> ReportIn(const QWidget& window, const QByteArray& eventType,
                                            void* message);

// The frame that the window manager will put around a window, asked for
// before the window is first mapped (_NET_REQUEST_FRAME_EXTENTS). The
// question goes out as soon as the native window exists and the answer is
// read as the window is about to be mapped, so the window manager answers
// while the program does the rest of its start. The question and its answer
// go over a connection of the question's own to the display Qt is on: Qt's
// connection delivers its events only from the event loop, which does not
// run before the first show.
class FrameQuestion {
 public:
  // Asks for the frame of `window`, whose native window must exist; asks
  // nothing on a platform other than X11.
  explicit FrameQuestion(const QWidget& window);
  ~FrameQuestion();
  FrameQuestion(const FrameQuestion&) = delete;
  FrameQuestion& operator=(const FrameQuestion&) = delete;

  // The frame as answered, in the window's own pixels, the answer waited for
  // by its property's change event at most `limitMs` milliseconds; nothing
  // where the window manager does not offer to answer, where no answer came,
  // or on a platform other than X11.
  std::optional<QMargins> Answer(const QWidget& window, int limitMs);

 private:
  struct Asked;
  std::unique_ptr<Asked> asked_;
};

// Device pixels, as the X server counts them: Qt's own geometry is in
// device-independent pixels, which at a fractional scale cannot name every
// device pixel.

// The frame that the window manager has put, or will put, around `window`;
// nothing where it has told none, or on a platform other than X11.
std::optional<QMargins> NativeFrame(const QWidget& window);
// Whether the window manager holds `window` maximised, full screen or
// minimised as its state (_NET_WM_STATE) now stands on the server; false on a
// platform other than X11.
bool NativeHeld(const QWidget& window);
// The desktop's work area (_NET_WORKAREA of the current desktop); nothing
// where the window manager sets none, or on a platform other than X11.
std::optional<QRect> NativeWorkArea();
// The size of the client area that Qt last asked the window manager for
// (WM_NORMAL_HINTS); nothing where it asked for none, or on a platform other
// than X11.
std::optional<QSize> NativeSizeAsked(const QWidget& window);
// Moves the client area of `window` to `topLeft`, its size left alone.
void MoveNative(const QWidget& window, const QPoint& topLeft);

}  // namespace QuelbrinUnit
