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
// Nothing is sized while the window manager holds the window maximised or
// minimised, nor while it is unmapped: sizing asks for the normal state. Once
// applied, later moves and resizes are the user's, and a maximised window is
// restored to wherever the user left it.

#include <QMargins>
#include <QRect>
#include <optional>

namespace QuelbrinUnit {

class OuterPlacement {
 public:
  // What Qt holds of the window as it tells of a change.
  struct QtWindow {
    bool visible = false;  // shown (and not yet hidden again)
    bool normal = true;    // neither maximised, minimised nor full screen
    QMargins frame;        // the frame Qt last read; null while it knows none
  };

  explicit OuterPlacement(const QRect& outer) : outer_(outer) {}

  // Qt showed, moved or resized the window, or changed its state.
  std::optional<QRect> QtChanged(const QtWindow& window);
  // The window became active: the last chance for a frame to be known.
  std::optional<QRect> Activated(const QtWindow& window);
  // _NET_WM_STATE as it now stands.
  std::optional<QRect> StateReported(bool maximized, bool hidden);
  // _NET_FRAME_EXTENTS as it now stands.
  std::optional<QRect> FrameReported(const QMargins& frame);
  // The window manager's answer to a request for the frame, read before the
  // window was first mapped.
  std::optional<QRect> FrameAnswered(const QMargins& frame);
  // The window was mapped or unmapped (MapNotify, UnmapNotify).
  void Mapped(bool mapped);

  // Whether the stored place has applied, or never will.
  bool Settled() const { return settled_; }

 private:
  std::optional<QRect> Apply(const QtWindow& window, bool lastChance);
  std::optional<QRect> Place(const QMargins& frame);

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
