#pragma once

// Where a part of a scroll bar (an arrow, a trough, the thumb) is drawn just
// now, in the bar's coordinates: what QScrollBar hands its style when it
// paints. Header only, so that a plain Qt program can ask the same.

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

namespace QuelbrinUnit {

inline QRect ScrollBarPart(const QScrollBar* bar, QStyle::SubControl part) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.subControls = QStyle::SC_None;
  option.activeSubControls = QStyle::SC_None;
  option.orientation = bar->orientation();
  if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.upsideDown = bar->invertedAppearance();
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

}  // namespace QuelbrinUnit
