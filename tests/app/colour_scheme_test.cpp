// A colour scheme switched at run time is the same as a start in it: after
// the application's palette changes, every control of the window has every
// colour that a window made in the new scheme has, the edits' hidden
// inactive selection included. No display: Qt's offscreen platform, the
// palette set as the desktop's theme sets it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/quelbrin_unit.h"

namespace QuelbrinUnit {
namespace {

// A scheme in which every role of every group has a colour of its own, so a
// colour taken from the wrong role or group, or kept from the last scheme,
// shows. `dark` gives dark backgrounds and light text.
QPalette Scheme(bool dark) {
  QPalette scheme;
  const QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};
  for (int g = 0; g < 3; ++g) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      if (role == QPalette::NoRole) continue;
      const int shade = 8 * role + 3 * g;
      scheme.setColor(groups[g], static_cast<QPalette::ColorRole>(role),
                      dark ? QColor(20 + shade, 30 + g, 40 + role) : QColor(250 - shade, 200 + g, 180 + role));
    }
  }
  return scheme;
}

const char* GroupName(int group) {
  static const char* const kNames[] = {"Active", "Disabled", "Inactive"};
  return kNames[group];
}

// The window and every widget in it, in the order they were made.
std::vector<QWidget*> Surfaces(QWidget& window) {
  std::vector<QWidget*> all{&window};
  for (QWidget* w : window.findChildren<QWidget*>()) all.push_back(w);
  return all;
}

std::unique_ptr<TformQuelbrin> ShownWindow() {
  auto form = std::make_unique<TformQuelbrin>();
  form->ApplyDefinition(96);
  form->RaiseCreate();
  form->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  return form;
}

// Every colour of every role in every group of each of the window's
// surfaces, against those of a window made in the scheme now in place.
void ExpectAsMadeNow(TformQuelbrin& switched, const std::string& when) {
  const std::unique_ptr<TformQuelbrin> fresh = ShownWindow();
  const std::vector<QWidget*> seen = Surfaces(switched);
  const std::vector<QWidget*> expected = Surfaces(*fresh);
  ASSERT_EQ(seen.size(), expected.size()) << when;
  int differences = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const QPalette& a = seen[i]->palette();
    const QPalette& b = expected[i]->palette();
    for (int group = 0; group < 3; ++group) {
      for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto g = static_cast<QPalette::ColorGroup>(group);
        const auto r = static_cast<QPalette::ColorRole>(role);
        if (a.color(g, r) == b.color(g, r)) continue;
        if (++differences > 20) continue;  // enough to tell what went wrong
        ADD_FAILURE() << when << ": " << seen[i]->metaObject()->className() << " '"
                      << seen[i]->objectName().toStdString() << "', " << GroupName(group)
                      << " role " << role << ": " << a.color(g, r).name().toStdString()
                      << ", made in the scheme: " << b.color(g, r).name().toStdString();
      }
    }
  }
  EXPECT_EQ(differences, 0) << when;
}

// Sets the desktop's scheme, as a platform theme does, and lets Qt hand the
// change to the widgets, which it does from the event loop.
void Switch(const QPalette& scheme) {
  QApplication::setPalette(scheme);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

class ColourSchemeSwitch : public ::testing::Test {
 protected:
  void SetUp() override { original_ = QApplication::palette(); }
  void TearDown() override { Switch(original_); }
  QPalette original_;
};

TEST_F(ColourSchemeSwitch, EverySurfaceLooksAsInAWindowMadeInTheNewScheme) {
  Switch(Scheme(false));
  const std::unique_ptr<TformQuelbrin> form = ShownWindow();
  ExpectAsMadeNow(*form, "at the start in the light scheme");
  Switch(Scheme(true));
  ExpectAsMadeNow(*form, "switched to the dark scheme");
  // The same scheme again, as a theme that applies its settings anew does.
  Switch(Scheme(true));
  ExpectAsMadeNow(*form, "the dark scheme applied again");
  Switch(Scheme(false));
  ExpectAsMadeNow(*form, "switched back to the light scheme");
}

// The hidden inactive selection in the new scheme's own colours: drawn in
// an inactive window as the edit's text on its background.
TEST_F(ColourSchemeSwitch, TheInactiveSelectionIsHiddenInTheNewScheme) {
  Switch(Scheme(false));
  const std::unique_ptr<TformQuelbrin> form = ShownWindow();
  Switch(Scheme(true));
  const QPalette dark = Scheme(true);
  for (QLineEdit* edit : form->findChildren<QLineEdit*>()) {
    const QPalette& p = edit->palette();
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight),
              dark.color(QPalette::Inactive, QPalette::Base))
        << edit->objectName().toStdString();
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::HighlightedText),
              dark.color(QPalette::Inactive, QPalette::Text))
        << edit->objectName().toStdString();
    // While the window is active the selection shows in the scheme's
    // highlight.
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight),
              dark.color(QPalette::Active, QPalette::Highlight))
        << edit->objectName().toStdString();
  }
}

}  // namespace
}  // namespace QuelbrinUnit
