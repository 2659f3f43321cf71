// What assistive technology learns of the window through Qt's accessibility
// interfaces: a name for every tab stop, values of scroll bars and edits, and
// the colour of every swatch.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QTest>
#include <memory>
#include <set>

#include "app/quelbrin_unit.h"

namespace QuelbrinUnit {
namespace {

// Each test gets a freshly built form from this fixture, drives it by moving scroll bars, and
// queries Qt's accessibility interfaces for the controls. A move refreshes swatches and texts
// synchronously, so the queries can follow at once without an event loop. The expected strings are
// written out by hand and rest on the starting colours, foreground channels at 0 and background
// channels at 255. Within a test the moves add up, as nothing resets the form.
class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The definition must come first, because the creation event derives the colours and texts
    // from the positions already in the scroll bars.
    form.ApplyDefinition(96);
    form.RaiseCreate();
  }
  // Qt's accessibility cache owns the returned interface, so the tests do not delete it.
  static QAccessibleInterface* Of(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

  TformQuelbrin form;
};

TEST_F(AccessibilityTest, EveryTabStopHasItsOwnNameAndADescription) {
  std::set<QString> names;
  for (QWidget* w : form.FocusOrder()) {
    SCOPED_TRACE(w->objectName().toStdString());
    QAccessibleInterface* a = Of(w);
    ASSERT_NE(a, nullptr);
    const QString name = a->text(QAccessible::Name);
    EXPECT_FALSE(name.isEmpty());
    // insert() reports false in second when the name is already in the set, which catches two
    // stops that would sound the same.
    EXPECT_TRUE(names.insert(name).second) << "name used twice: " << name.toStdString();
    EXPECT_FALSE(a->text(QAccessible::Description).isEmpty());
    // The two foreground notation edits, txtVordergrund and txtVordergrundHex, don't end in V, so
    // the prefix test picks them out.
    const bool foreground = w->objectName().endsWith('V') ||
                            w->objectName().startsWith("txtVordergrund");
    EXPECT_TRUE(name.contains(foreground ? "Vordergrund" : "Hintergrund")) << name.toStdString();
  }
  EXPECT_EQ(Of(form.sbGruenV)->text(QAccessible::Name), "Grün Vordergrund");
  EXPECT_EQ(Of(form.sbGruenV)->role(), QAccessible::ScrollBar);
  EXPECT_EQ(Of(form.txtBlauH)->role(), QAccessible::EditableText);
}

TEST_F(AccessibilityTest, TheWindowIsAWindowNamedByItsCaption) {
  QAccessibleInterface* window = Of(&form);
  // The parent walk below ends at null for an unreachable control; with a null window that would
  // compare equal and pass.
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), "Quelbriner");
  // Every tab stop is reachable from it.
  for (QWidget* w : form.FocusOrder()) {
    QAccessibleInterface* a = Of(w);
    while (a != nullptr && a != window) a = a->parent();
    EXPECT_EQ(a, window) << w->objectName().toStdString();
  }
}

TEST_F(AccessibilityTest, ScrollBarsReportTheirValueAndEditsTheirText) {
  form.sbBlauH->SetPosition(77);
  QAccessibleValueInterface* value = Of(form.sbBlauH)->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->currentValue().toInt(), 77);
  EXPECT_EQ(value->minimumValue().toInt(), 0);
  EXPECT_EQ(value->maximumValue().toInt(), 255);
  EXPECT_EQ(Of(form.txtBlauH)->text(QAccessible::Value), "77");
  // Only blue moved: red and green stay 255 (FF), and 77 is 4 * 16 + 13, hence 4D.
  EXPECT_EQ(Of(form.txtHintergrundHex)->text(QAccessible::Value), "#FFFF4D;");
}

TEST_F(AccessibilityTest, SwatchesTellTheirColourAndThePreviewBoth) {
  form.sbRotV->SetPosition(12);
  form.sbGruenH->SetPosition(0);
  // A channel's swatch shows its value with the other two channels at 0, so pnlBlauH is
  // rgb(0,0,255) while the whole background is rgb(255,0,255).
  const struct {
    QWidget* control;
    const char* name;
    const char* colour;
  } kSwatches[] = {
      {form.pnlRotV, "Rotanteil Vordergrund", "rgb(12,0,0);"},
      {form.pnlGruenV, "Grünanteil Vordergrund", "rgb(0,0,0);"},
      {form.pnlVordergrund, "Vordergrundfarbe", "rgb(12,0,0);"},
      {form.pnlGruenH, "Grünanteil Hintergrund", "rgb(0,0,0);"},
      {form.pnlBlauH, "Blauanteil Hintergrund", "rgb(0,0,255);"},
      {form.pnlHintergrund, "Hintergrundfarbe", "rgb(255,0,255);"},
      {form.pnlErgebnis, "Vorschau", "rgb(255,0,255);"},
      {form.lblVordergrund, "Vorschau Vordergrund auf Hintergrund",
       "Vordergrund rgb(12,0,0); auf Hintergrund rgb(255,0,255);"},
  };
  for (const auto& s : kSwatches) {
    SCOPED_TRACE(s.name);
    QAccessibleInterface* a = Of(s.control);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(s.name));
    EXPECT_EQ(a->text(QAccessible::Description), s.colour);
  }
  // The preview's caption follows a change of the background alone, and of
  // the foreground alone.
  form.sbBlauH->SetPosition(7);
  EXPECT_EQ(Of(form.lblVordergrund)->text(QAccessible::Description),
            "Vordergrund rgb(12,0,0); auf Hintergrund rgb(255,0,7);");
  form.sbGruenV->SetPosition(200);
  EXPECT_EQ(Of(form.lblVordergrund)->text(QAccessible::Description),
            "Vordergrund rgb(12,200,0); auf Hintergrund rgb(255,0,7);");
}

}  // namespace
}  // namespace QuelbrinUnit
