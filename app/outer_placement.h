#pragma once

// When the window's stored place and outer size (frame and caption bar
// included) apply, and where that puts its client area. Nothing here talks to
// a display: the window tells it what Qt and the window manager report, in the
// order they come, and each report answers with the client rectangle to set
// at once, or nothing.
//
// The place applies once, in the normal state, as soon as the frame's width
// is known:
//   - before the first mapping, from the frame that the window manager gives
//     when asked (_NET_REQUEST_FRAME_EXTENTS), so the window appears at its
//     final size; the frame of the normal state, once known, corrects it if
//     it differs (a rule that maps the window maximised answers with the
//     maximised frame);
//   - otherwise at the first showing, or when a window that the window
//     manager mapped maximised or minimised is first restored; after a
//     restore from maximised the frame of the normal state is the one that
//     the window manager reports a moment later, not the maximised frame
//     that Qt still holds by then;
//   - on a platform that has told of no frame by the first activation in the
//     normal state there is none, and the window stays as Qt placed it.
//   - on Wayland, where the compositor may draw a frame that it tells no
//     client of (KWin and sway do, as server-side decorations), the window
//     starts at its content's own size: it shows all of its content, and a
//     frame of up to the stored size's room around the content (12 pixels
//     across, 40 down) keeps it within the stored outer size. Where Qt
//     draws the frame itself, Qt tells it, and the outer size applies as on
//     X11; but where that frame may hold a shadow that Qt counts in and does
//     not tell apart (Qt 6.8 and later), the outer size is not known, and
//     the window keeps its content's size, as under an untold frame.
// Nothing is sized while the window manager holds the window maximised or
// minimised, nor while it is unmapped: sizing asks for the normal state. Once
// applied, later moves and resizes are the user's, and a maximised window is
// restored to wherever the user left it.
//
// The stored outer size holds wherever the frame leaves the client area at
// least the content's size, as a frame of the designed width or a thinner
// one does. A thicker frame (a theme for a high-resolution screen) would cut
// the content off: there the outer size grows, each way on its own, by what
// the frame takes beyond that, so the client area is the content's size.
//
// The stored place applies as it is wherever the outer rectangle fits the
// available area of the screen that the window opens on (its work area, the
// desktop's panels left out). Where it does not, the window is moved, never
// resized, by the least amount that makes it fit; where it is wider or higher
// than the area, its left or top edge goes to the area's.

#include <QEvent>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

namespace QuelbrinUnit {

// What an X11 window manager reports of a top-level window as it changes:
// its state (_NET_WM_STATE), the frame it puts around it
// (_NET_FRAME_EXTENTS), and the window's mapping.
struct WindowManagerReport {
  enum class Kind { State, Frame, Mapped, Unmapped };
  Kind kind;
  bool maximized = false;  // State: maximised in either direction, or full screen
  bool hidden = false;     // State: minimised
  QMargins frame;          // Frame: left, top, right, bottom
};

class OuterPlacement {
 public:
  // What Qt holds of the window as it tells of a change.
  struct QtWindow {
    bool visible = false;  // shown (and not yet hidden again)
    bool normal = true;    // neither maximised, minimised nor full screen
    QMargins frame;        // the frame Qt last read; null while it knows none
    // Whether that frame may hold a part outside the window as the desktop
    // counts it, which Qt does not tell apart: the shadow that Qt may draw
    // around a frame of its own.
    bool shadowed = false;
    // Whether the window manager holds the window maximised or minimised as
    // Qt reads its frame: Qt reads the frame as it stands on the server, so
    // on a busy machine it may already be the frame of a maximise whose
    // state is still to be reported.
    bool held = false;
  };

  // `outer`: the stored place and outer size; `content`: the least size of
  // the client area, which a thick frame grows the outer size to give;
  // `area`: the available area of the screen that the window opens on; an
  // empty one (none known) leaves the stored place as it is.
  OuterPlacement(const QRect& outer, const QSize& content, const QRect& area = QRect())
      : stored_(outer), content_(content), area_(area), outer_(Fitted(outer, area)) {}

  // The outer rectangle moved by the least amount that puts it inside
  // `area`, its size kept; its left or top edge at the area's where it is
  // larger than the area that way; unchanged where the area is empty.
  static QRect Fitted(const QRect& outer, const QRect& area);
  // The outer rectangle that the window is placed at inside a frame that
  // leaves the content its size: the stored one fitted to the available
  // area.
  const QRect& Outer() const { return outer_; }

  // Whether an event of this type tells of something the placement heeds:
  // the window shown, moved, resized, its state changed, or activated.
  static bool Heeds(QEvent::Type type);
  // An event of the window as Qt gives it, with what Qt then holds of the
  // window; the activation is the last chance for a frame to be known.
  std::optional<QRect> QtEvent(QEvent::Type type, const QtWindow& window);
  // What the window manager reported, in the order it came.
  std::optional<QRect> Reported(const WindowManagerReport& report);
  // The window manager's answer to a request for the frame, read before the
  // window was first mapped.
  std::optional<QRect> FrameAnswered(const QMargins& frame);

  // On a platform where a frame that the desktop draws is never told: the
  // client rectangle to start with, the content's own size, which a frame
  // that stays untold keeps.
  std::optional<QRect> FrameUntold(const QSize& content);

  // Whether the stored place has applied, or never will.
  bool Settled() const { return settled_; }

 private:
  void StateReported(bool maximized, bool hidden);
  std::optional<QRect> FrameReported(const QMargins& frame);
  void Mapped(bool mapped);
  std::optional<QRect> Apply(const QtWindow& window, bool lastChance);
  std::optional<QRect> Place(const QMargins& frame);
  std::optional<QRect> Place(const QtWindow& window);
  // The outer rectangle that the window is placed at inside `frame`: the
  // stored size, grown where the frame leaves the client area less than the
  // content's size, at the stored place fitted to the available area.
  QRect OuterInside(const QMargins& frame) const;

  QRect stored_;
  QSize content_;
  QRect area_;
  QRect outer_;
  bool settled_ = false;
  bool mappedOnce_ = false;
  bool unmapped_ = false;
  bool maximizedByWindowManager_ = false;
  bool hiddenByWindowManager_ = false;
  bool awaitingRestoredFrame_ = false;
  // The frame that the window was placed inside before its first mapping.
  std::optional<QMargins> answered_;
};

}  // namespace QuelbrinUnit
