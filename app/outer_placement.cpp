#include "app/outer_placement.h"

#include <algorithm>

namespace QuelbrinUnit {

namespace {

// Where an edge of `size` pixels goes along one axis of an area from `begin`
// to `end` (exclusive).
int FittedStart(int start, int size, int begin, int end) {
  if (size >= end - begin) return begin;
  return std::clamp(start, begin, end - size);
}

}  // namespace

QRect OuterPlacement::Fitted(const QRect& outer, const QRect& area) {
  if (area.isEmpty()) return outer;
  return QRect(FittedStart(outer.left(), outer.width(), area.left(), area.left() + area.width()),
               FittedStart(outer.top(), outer.height(), area.top(), area.top() + area.height()),
               outer.width(), outer.height());
}

QRect OuterPlacement::OuterInside(const QMargins& frame) const {
  const QSize across(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QSize client = (stored_.size() - across).expandedTo(content_);
  return Fitted(QRect(stored_.topLeft(), client + across), area_);
}

bool OuterPlacement::Heeds(QEvent::Type type) {
  switch (type) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::WindowActivate:
      return true;
    default:
      return false;
  }
}

std::optional<QRect> OuterPlacement::QtEvent(QEvent::Type type, const QtWindow& window) {
  if (!Heeds(type)) return std::nullopt;
  return Apply(window, type == QEvent::WindowActivate);
}

std::optional<QRect> OuterPlacement::Reported(const WindowManagerReport& report) {
  switch (report.kind) {
    case WindowManagerReport::Kind::State:
      StateReported(report.maximized, report.hidden);
      return std::nullopt;
    case WindowManagerReport::Kind::Frame:
      return FrameReported(report.frame);
    case WindowManagerReport::Kind::Mapped:
    case WindowManagerReport::Kind::Unmapped:
      Mapped(report.kind == WindowManagerReport::Kind::Mapped);
      return std::nullopt;
  }
  return std::nullopt;
}

void OuterPlacement::StateReported(bool maximized, bool hidden) {
  if (maximizedByWindowManager_ && !maximized) awaitingRestoredFrame_ = true;
  maximizedByWindowManager_ = maximized;
  hiddenByWindowManager_ = hidden;
}

std::optional<QRect> OuterPlacement::FrameReported(const QMargins& frame) {
  if (!awaitingRestoredFrame_ || maximizedByWindowManager_) return std::nullopt;
  awaitingRestoredFrame_ = false;
  if (settled_ || hiddenByWindowManager_ || unmapped_) return std::nullopt;
  return Place(frame);
}

std::optional<QRect> OuterPlacement::FrameAnswered(const QMargins& frame) {
  // Only before the first mapping: the window manager places a window as it
  // maps it, and a rule may map it maximised; a size asked for then would
  // undo that. The answer may be the frame of the state that a rule maps the
  // window in, so the frame of the normal state has the last word.
  if (settled_ || mappedOnce_) return std::nullopt;
  answered_ = frame;
  return OuterInside(frame) - frame;
}

void OuterPlacement::Mapped(bool mapped) {
  mappedOnce_ = mappedOnce_ || mapped;
  unmapped_ = !mapped;
}

std::optional<QRect> OuterPlacement::Apply(const QtWindow& window, bool lastChance) {
  if (settled_ || !window.visible || !window.normal || window.held ||
      maximizedByWindowManager_ || hiddenByWindowManager_ || awaitingRestoredFrame_ || unmapped_)
    return std::nullopt;
  if (window.frame.isNull()) {
    settled_ = lastChance;
    return std::nullopt;
  }
  if (answered_ == window.frame) {
    settled_ = true;
    return std::nullopt;
  }
  return Place(window);
}

std::optional<QRect> OuterPlacement::FrameUntold(const QSize& content) {
  // Only before the first mapping, as the window starts.
  if (mappedOnce_) return std::nullopt;
  return QRect(outer_.topLeft(), content);
}

std::optional<QRect> OuterPlacement::Place(const QtWindow& window) {
  // The frame's own width is not known: the window keeps the content's size
  // it started at.
  if (window.shadowed) {
    settled_ = true;
    return std::nullopt;
  }
  return Place(window.frame);
}

std::optional<QRect> OuterPlacement::Place(const QMargins& frame) {
  settled_ = true;
  return OuterInside(frame) - frame;
}

}  // namespace QuelbrinUnit
