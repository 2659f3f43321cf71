#pragma once

// The main window, TformQuelbrin: the window definition that builds its 28
// controls from one table, and the picker (colour::Picker) bound to them.
//
// An event takes one road:
//   1. the user drags a scroll bar or types into an edit;
//   2. Qt's valueChanged or textChanged reaches the control's change event
//      (qt_controls.h), synchronously;
//   3. the picker's handler refreshes (colour/picker.h): it writes every
//      colour and text back through the controls' setters;
//   4. those setters compare first and leave the widget alone when the value
//      is in place, so the change events that the writes raise, nested, come
//      to rest; a real change repaints its widget.
// No channel value is kept anywhere but in the six scroll bars.
//
// Applying the definition runs no handler: each control gets its stored
// values before the picker attaches its handlers, and the creation event,
// raised once afterwards, is the first handler to run. The window's own
// part is what the desktop sees: its outer place and size, frame included,
// the focus order, and scrolling a newly focused control into view.

#include <QFont>
#include <QGroupBox>
#include <QScrollArea>
#include <memory>
#include <vector>

#include "app/frame_extents.h"
#include "app/outer_placement.h"
#include "app/qt_controls.h"
#include "colour/picker.h"

namespace QuelbrinUnit {

class TformQuelbrin final : public QScrollArea, public colour::Control {
 public:
  TformQuelbrin();
  ~TformQuelbrin() override;

  // Builds every control with its stored values, scaled for a screen of
  // `pixelsPerInch` (0: the primary screen's), and binds the picker. Once:
  // a second call does nothing.
  void ApplyDefinition(int pixelsPerInch = 0);
  // The creation event: runs FormCreate.
  void RaiseCreate();
  // The creation event's handler, FormCreate once the definition is applied.
  const colour::ChangeEvent& OnCreate() const { return onCreate_; }
  void SetOnCreate(colour::ChangeEvent handler) { onCreate_ = std::move(handler); }

  // The controls by their roles, as the picker takes them; once the
  // definition is applied.
  colour::PickerControls Controls() const;
  // The content that the window scrolls when it is too small to show it all.
  QWidget* Content() const { return content_; }
  // The sixteen tab stops, in the order Tab walks them.
  std::vector<QWidget*> FocusOrder() const;

  EtchedGroupBox* groupVordergrund = nullptr;
  ChannelScrollBar* sbRotV = nullptr;
  ChannelScrollBar* sbGruenV = nullptr;
  ChannelScrollBar* sbBlauV = nullptr;
  ChannelEdit* txtRotV = nullptr;
  ChannelEdit* txtGruenV = nullptr;
  ChannelEdit* txtBlauV = nullptr;
  ColourPanel* pnlRotV = nullptr;
  ColourPanel* pnlGruenV = nullptr;
  ColourPanel* pnlBlauV = nullptr;
  ColourPanel* pnlVordergrund = nullptr;
  EtchedGroupBox* groupHintergrund = nullptr;
  ChannelScrollBar* sbRotH = nullptr;
  ChannelScrollBar* sbGruenH = nullptr;
  ChannelScrollBar* sbBlauH = nullptr;
  ChannelEdit* txtRotH = nullptr;
  ChannelEdit* txtGruenH = nullptr;
  ChannelEdit* txtBlauH = nullptr;
  ColourPanel* pnlRotH = nullptr;
  ColourPanel* pnlGruenH = nullptr;
  ColourPanel* pnlBlauH = nullptr;
  ColourPanel* pnlHintergrund = nullptr;
  ColourPanel* pnlErgebnis = nullptr;
  SampleLabel* lblVordergrund = nullptr;
  ChannelEdit* txtVordergrund = nullptr;
  ChannelEdit* txtHintergrund = nullptr;
  ChannelEdit* txtVordergrundHex = nullptr;
  ChannelEdit* txtHintergrundHex = nullptr;

 protected:
  bool focusNextPrevChild(bool next) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void ScrollIntoView(QWidget* focused);
  OuterPlacement::QtWindow QtView() const;
  void Place(const std::optional<QRect>& client);
  void PlaceInDevicePixels(const QRect& client);

  QWidget* content_ = nullptr;
  std::unique_ptr<colour::Picker> picker_;
  colour::ChangeEvent onCreate_;
  QMetaObject::Connection focusFollower_;
  OuterPlacement placement_;
  // The question for the frame, from the native window's making until the
  // first show reads its answer.
  std::unique_ptr<FrameQuestion> frameQuestion_;
};

// The one main window, set as soon as the create-form step has made it.
extern TformQuelbrin* formQuelbrin;

}  // namespace QuelbrinUnit
