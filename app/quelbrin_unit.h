#pragma once

// The main window: the window definition that builds the 28 controls, and the
// picker bound to them.
//
// An event takes one road: the user moves a scroll bar or edits a text; Qt's
// valueChanged or textChanged reaches the control's change event
// (qt_controls.h); the picker's handler runs its refresh (colour/picker.h),
// which writes every colour and text back through the controls' setters. Those
// setters compare first, so the nested events that the writes raise come to
// rest. No channel value is kept anywhere but in the six scroll bars.
//
// The window is the picker's home: this TformQuelbrin is the Qt window, and it
// holds the picker, colour::TformQuelbrin, which owns the handlers and the
// refresh over the window's controls.
//
// Applying the definition runs no handler: each control gets its stored
// values before the picker attaches its handlers, and the creation event,
// raised once afterwards, is the first handler to run.

#include <QFont>
#include <QGroupBox>
#include <QScrollArea>
#include <memory>
#include <vector>

#include "app/qt_controls.h"
#include "colour/picker.h"

namespace QuelbrinUnit {

class TformQuelbrin final : public QScrollArea, public colour::Control {
 public:
  TformQuelbrin();
  ~TformQuelbrin() override;

  // Builds every control with its stored values, scaled for a screen of
  // `pixelsPerInch` (0: the primary screen's), and binds the picker.
  void ApplyDefinition(int pixelsPerInch = 0);
  // The creation event: runs FormCreate.
  void RaiseCreate();

  // The content that the window scrolls when it is too small to show it all.
  QWidget* Content() const { return content_; }
  // The sixteen tab stops, in the order Tab walks them.
  std::vector<QWidget*> FocusOrder() const;

  QGroupBox* groupVordergrund = nullptr;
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
  QGroupBox* groupHintergrund = nullptr;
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
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void ScrollIntoView(QWidget* focused);
  void ApplyOuterGeometry(bool lastChance);
  void SetOuterGeometry(const QMargins& frame);

  QWidget* content_ = nullptr;
  std::unique_ptr<colour::TformQuelbrin> picker_;
  QMetaObject::Connection focusFollower_;
  bool outerGeometryApplied_ = false;
  bool maximizedByWindowManager_ = false;
  bool hiddenByWindowManager_ = false;
  bool awaitingRestoredFrame_ = false;
};

// The one main window, set as soon as the create-form step has made it.
extern TformQuelbrin* formQuelbrin;

}  // namespace QuelbrinUnit
