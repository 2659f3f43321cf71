// The whole window as built, control by control, against a table of this
// test's own: what each control is, where it stands, what it holds before
// the creation event, the settings of its kind that the user can notice, its
// place in the focus order, and what a screen reader is told of it. The tree
// is walked, not looked up by name, so a control too many or too few fails
// as well as a wrong one. Every failure names the control and the field.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <QDebug>
#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/quelbrin_unit.h"

namespace QuelbrinUnit {
namespace {

enum class Kind { GroupBox, ScrollBar, Edit, Panel, Label };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::GroupBox: return "group box";
    case Kind::ScrollBar: return "scroll bar";
    case Kind::Edit: return "edit";
    case Kind::Panel: return "panel";
    case Kind::Label: return "label";
  }
  return "?";
}

// One control of the window as the user meets it.
struct Expected {
  const char* name;
  Kind kind;
  const char* parent;  // nullptr: the window's content
  QRect geometry;      // at 96 pixels per inch; the label's size is its caption's
  // Before the creation event: a scroll bar's position; an edit's text, a
  // group box's or the label's caption.
  int position;
  const char* text;
  int stop;  // place in the focus order, from 1; 0: no tab stop
  // What a screen reader is told: name, role, and the description (for the
  // swatches and the preview: their colour right after the start).
  const char* accessibleName;
  QAccessible::Role role;
  const char* description;
};

constexpr auto kScroll = QAccessible::ScrollBar;
constexpr auto kText = QAccessible::EditableText;
constexpr auto kClient = QAccessible::Client;
constexpr auto kGroup = QAccessible::Grouping;

// Definition order: within each parent, later rows lie above earlier ones.
const Expected kControls[] = {
    {"groupVordergrund", Kind::GroupBox, nullptr, {0, 0, 289, 281}, 0, "Vordergrund", 0,
     "Vordergrund", kGroup, ""},
    {"sbRotV", Kind::ScrollBar, "groupVordergrund", {56, 16, 17, 169}, 0, nullptr, 1,
     "Rot Vordergrund", kScroll, "Rotanteil der Vordergrundfarbe, 0 bis 255"},
    {"sbGruenV", Kind::ScrollBar, "groupVordergrund", {128, 16, 17, 169}, 0, nullptr, 2,
     "Grün Vordergrund", kScroll, "Grünanteil der Vordergrundfarbe, 0 bis 255"},
    {"sbBlauV", Kind::ScrollBar, "groupVordergrund", {200, 16, 17, 169}, 0, nullptr, 3,
     "Blau Vordergrund", kScroll, "Blauanteil der Vordergrundfarbe, 0 bis 255"},
    {"txtRotV", Kind::Edit, "groupVordergrund", {8, 192, 65, 21}, 0, "0", 4,
     "Rot Vordergrund Wert", kText,
     "Rotanteil der Vordergrundfarbe als Zahl, 0 bis 255, "
     "oder eingefügt als $ und Hexadezimalziffern"},
    {"txtGruenV", Kind::Edit, "groupVordergrund", {80, 192, 65, 21}, 0, "0", 5,
     "Grün Vordergrund Wert", kText,
     "Grünanteil der Vordergrundfarbe als Zahl, 0 bis 255, "
     "oder eingefügt als $ und Hexadezimalziffern"},
    {"txtBlauV", Kind::Edit, "groupVordergrund", {152, 192, 65, 21}, 0, "0", 6,
     "Blau Vordergrund Wert", kText,
     "Blauanteil der Vordergrundfarbe als Zahl, 0 bis 255, "
     "oder eingefügt als $ und Hexadezimalziffern"},
    {"pnlRotV", Kind::Panel, "groupVordergrund", {8, 16, 49, 169}, 0, nullptr, 0,
     "Rotanteil Vordergrund", kClient, "rgb(0,0,0);"},
    {"pnlGruenV", Kind::Panel, "groupVordergrund", {80, 16, 49, 169}, 0, nullptr, 0,
     "Grünanteil Vordergrund", kClient, "rgb(0,0,0);"},
    {"pnlBlauV", Kind::Panel, "groupVordergrund", {152, 16, 49, 169}, 0, nullptr, 0,
     "Blauanteil Vordergrund", kClient, "rgb(0,0,0);"},
    {"pnlVordergrund", Kind::Panel, "groupVordergrund", {224, 16, 57, 201}, 0, nullptr, 0,
     "Vordergrundfarbe", kClient, "rgb(0,0,0);"},
    {"txtVordergrund", Kind::Edit, "groupVordergrund", {8, 224, 273, 21}, 0, "", 7,
     "Vordergrund rgb", kText, "Vordergrundfarbe in rgb-Schreibweise zum Kopieren"},
    {"txtVordergrundHex", Kind::Edit, "groupVordergrund", {8, 248, 273, 21}, 0, "", 8,
     "Vordergrund hex", kText, "Vordergrundfarbe in Hex-Schreibweise zum Kopieren"},
    {"groupHintergrund", Kind::GroupBox, nullptr, {288, 0, 289, 281}, 0, "Hintergrund", 0,
     "Hintergrund", kGroup, ""},
    {"sbRotH", Kind::ScrollBar, "groupHintergrund", {56, 16, 17, 169}, 255, nullptr, 9,
     "Rot Hintergrund", kScroll, "Rotanteil der Hintergrundfarbe, 0 bis 255"},
    {"sbGruenH", Kind::ScrollBar, "groupHintergrund", {128, 16, 17, 169}, 255, nullptr, 10,
     "Grün Hintergrund", kScroll, "Grünanteil der Hintergrundfarbe, 0 bis 255"},
    {"sbBlauH", Kind::ScrollBar, "groupHintergrund", {200, 16, 17, 169}, 255, nullptr, 11,
     "Blau Hintergrund", kScroll, "Blauanteil der Hintergrundfarbe, 0 bis 255"},
    {"txtRotH", Kind::Edit, "groupHintergrund", {8, 192, 65, 21}, 0, "0", 12,
     "Rot Hintergrund Wert", kText,
     "Rotanteil der Hintergrundfarbe als Zahl, 0 bis 255, "
     "oder eingefügt als $ und Hexadezimalziffern"},
    {"txtGruenH", Kind::Edit, "groupHintergrund", {80, 192, 65, 21}, 0, "0", 13,
     "Grün Hintergrund Wert", kText,
     "Grünanteil der Hintergrundfarbe als Zahl, 0 bis 255, "
     "oder eingefügt als $ und Hexadezimalziffern"},
    {"txtBlauH", Kind::Edit, "groupHintergrund", {152, 192, 65, 21}, 0, "0", 14,
     "Blau Hintergrund Wert", kText,
     "Blauanteil der Hintergrundfarbe als Zahl, 0 bis 255, "
     "oder eingefügt als $ und Hexadezimalziffern"},
    {"pnlRotH", Kind::Panel, "groupHintergrund", {8, 16, 49, 169}, 0, nullptr, 0,
     "Rotanteil Hintergrund", kClient, "rgb(255,0,0);"},
    {"pnlGruenH", Kind::Panel, "groupHintergrund", {80, 16, 49, 169}, 0, nullptr, 0,
     "Grünanteil Hintergrund", kClient, "rgb(0,255,0);"},
    {"pnlBlauH", Kind::Panel, "groupHintergrund", {152, 16, 49, 169}, 0, nullptr, 0,
     "Blauanteil Hintergrund", kClient, "rgb(0,0,255);"},
    {"pnlHintergrund", Kind::Panel, "groupHintergrund", {224, 16, 57, 201}, 0, nullptr, 0,
     "Hintergrundfarbe", kClient, "rgb(255,255,255);"},
    {"txtHintergrund", Kind::Edit, "groupHintergrund", {8, 224, 273, 21}, 0, "", 15,
     "Hintergrund rgb", kText, "Hintergrundfarbe in rgb-Schreibweise zum Kopieren"},
    {"txtHintergrundHex", Kind::Edit, "groupHintergrund", {8, 248, 273, 21}, 0, "", 16,
     "Hintergrund hex", kText, "Hintergrundfarbe in Hex-Schreibweise zum Kopieren"},
    {"pnlErgebnis", Kind::Panel, nullptr, {0, 280, 577, 113}, 0, nullptr, 0, "Vorschau", kClient,
     "rgb(255,255,255);"},
    {"lblVordergrund", Kind::Label, "pnlErgebnis", {88, 32, 0, 0}, 0, "Vordergrund", 0,
     "Vorschau Vordergrund auf Hintergrund", kClient,
     "Vordergrund rgb(0,0,0); auf Hintergrund rgb(255,255,255);"},
};
constexpr int kTabStops = 16;

// The fonts as the window asks for them: the window's for every control but
// the label, which has its own.
QFont WindowFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  return font;
}
QFont LabelFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(64);
  font.setBold(true);
  return font;
}

std::string Where(const Expected& c, const char* field) {
  return std::string(c.name) + " (" + KindName(c.kind) + "): " + field;
}

QRgb Rgb(const QWidget* w, QPalette::ColorGroup group, QPalette::ColorRole role) {
  return w->palette().color(group, role).rgb();
}
QRgb Rgb(const QWidget* w, QPalette::ColorRole role) { return w->palette().color(role).rgb(); }

class WindowDefinition : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TformQuelbrin>();
    form->ApplyDefinition(96);
    ASSERT_EQ(QFontMetrics(form->font()).height(), 13)
        << "the layout at 96 pixels per inch is checked where the window font's text is 13 "
           "pixels high";
  }

  void ShowActive() {
    form->RaiseCreate();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  QWidget* Named(const char* name) const {
    return name ? form->Content()->findChild<QWidget*>(QString::fromLatin1(name))
                : form->Content();
  }

  // Every control of the window, walked from its content: by name, with the
  // rows it stands for; an unknown or doubled name fails here.
  std::map<std::string, QWidget*> Walk() const {
    std::map<std::string, QWidget*> found;
    for (QWidget* w : form->Content()->findChildren<QWidget*>()) {
      const std::string name = w->objectName().toStdString();
      EXPECT_TRUE(Row(name) != nullptr)
          << "a control that the window does not define: " << w->metaObject()->className()
          << " named '" << name << "'";
      EXPECT_TRUE(found.emplace(name, w).second) << "two controls named " << name;
    }
    return found;
  }

  static const Expected* Row(const std::string& name) {
    for (const Expected& c : kControls)
      if (name == c.name) return &c;
    return nullptr;
  }

  std::unique_ptr<TformQuelbrin> form;
};

// The tree: every control of the table once, of its kind, in its parent,
// in definition order among its siblings; nothing else.
TEST_F(WindowDefinition, TheTreeHoldsTheDefinedControlsAndNoOthers) {
  const std::map<std::string, QWidget*> found = Walk();
  EXPECT_EQ(found.size(), std::size(kControls));
  std::map<const QWidget*, std::vector<std::string>> siblings;
  for (const Expected& c : kControls) {
    const auto it = found.find(c.name);
    if (it == found.end()) {
      ADD_FAILURE() << Where(c, "missing from the window");
      continue;
    }
    const QWidget* w = it->second;
    EXPECT_EQ(w->parentWidget(), Named(c.parent))
        << Where(c, "parent") << ": expected " << (c.parent ? c.parent : "the window") << ", is "
        << w->parentWidget()->objectName().toStdString();
    bool kindMatches = false;
    switch (c.kind) {
      case Kind::GroupBox: kindMatches = dynamic_cast<const EtchedGroupBox*>(w); break;
      case Kind::ScrollBar: kindMatches = dynamic_cast<const ChannelScrollBar*>(w); break;
      case Kind::Edit: kindMatches = dynamic_cast<const ChannelEdit*>(w); break;
      case Kind::Panel: kindMatches = dynamic_cast<const ColourPanel*>(w); break;
      case Kind::Label: kindMatches = dynamic_cast<const SampleLabel*>(w); break;
    }
    EXPECT_TRUE(kindMatches) << Where(c, "kind") << ": is a " << w->metaObject()->className();
    siblings[w->parentWidget()].push_back(c.name);
  }
  // Among its siblings each control lies above those defined before it.
  for (const auto& [parent, names] : siblings) {
    std::vector<std::string> stacked;
    for (QObject* child : parent->children())
      if (child->isWidgetType()) stacked.push_back(child->objectName().toStdString());
    EXPECT_EQ(stacked, names) << "stacking order of the children of "
                              << (parent == Named(nullptr) ? std::string("the window")
                                                           : parent->objectName().toStdString());
  }
  // The window is the scroll area around the content and nothing else: its
  // own viewport and scroll bars are all that lies outside the content.
  EXPECT_EQ(form->widget(), form->Content());
  std::set<const QWidget*> machinery = {form->viewport(), form->horizontalScrollBar(),
                                        form->verticalScrollBar(),
                                        form->horizontalScrollBar()->parentWidget(),
                                        form->verticalScrollBar()->parentWidget(),
                                        form->Content()};
  for (const QWidget* w : form->findChildren<QWidget*>()) {
    if (form->Content()->isAncestorOf(w)) continue;
    EXPECT_TRUE(machinery.count(w)) << "a widget of the window outside its content: "
                                    << w->metaObject()->className() << " '"
                                    << w->objectName().toStdString() << "'";
  }
}

TEST_F(WindowDefinition, EveryControlStandsAtItsPlaceAt96PixelsPerInch) {
  const std::map<std::string, QWidget*> found = Walk();
  // The label is as large as its caption in its own font.
  const QFontMetrics label(LabelFont());
  const QSize labelSize(label.horizontalAdvance(QStringLiteral("Vordergrund")), label.height());
  for (const Expected& c : kControls) {
    if (!found.count(c.name)) continue;
    const QWidget* w = found.at(c.name);
    const QRect expected =
        c.kind == Kind::Label ? QRect(c.geometry.topLeft(), labelSize) : c.geometry;
    EXPECT_EQ(w->x(), expected.x()) << Where(c, "left");
    EXPECT_EQ(w->y(), expected.y()) << Where(c, "top");
    EXPECT_EQ(w->width(), expected.width()) << Where(c, "width");
    EXPECT_EQ(w->height(), expected.height()) << Where(c, "height");
  }
  EXPECT_EQ(form->Content()->size(), QSize(577, 393)) << "the content's extent";

  // Nothing follows the window's size: no layout, no control moves or grows.
  for (const QWidget* holder : {Named(nullptr), Named("groupVordergrund"),
                                Named("groupHintergrund"), Named("pnlErgebnis")})
    EXPECT_EQ(holder->layout(), nullptr) << holder->objectName().toStdString() << ": a layout";
  std::map<std::string, QRect> before;
  for (const auto& [name, w] : found) before[name] = w->geometry();
  for (const QSize size : {QSize(1200, 900), QSize(150, 120)}) {
    form->resize(size);
    QApplication::processEvents();
    for (const auto& [name, w] : found)
      EXPECT_EQ(w->geometry(), before[name]) << name << ": geometry after resizing the window to "
                                             << size.width() << "x" << size.height();
  }
}

// What each control holds once the definition is applied, before the
// creation event has refreshed anything.
TEST_F(WindowDefinition, EveryControlHoldsItsStoredValue) {
  const std::map<std::string, QWidget*> found = Walk();
  for (const Expected& c : kControls) {
    if (!found.count(c.name)) continue;
    QWidget* w = found.at(c.name);
    switch (c.kind) {
      case Kind::GroupBox:
        EXPECT_EQ(static_cast<QGroupBox*>(w)->title(), QString::fromUtf8(c.text))
            << Where(c, "caption");
        break;
      case Kind::ScrollBar:
        EXPECT_EQ(static_cast<QScrollBar*>(w)->value(), c.position) << Where(c, "position");
        break;
      case Kind::Edit:
        EXPECT_EQ(static_cast<QLineEdit*>(w)->text(), QString::fromUtf8(c.text))
            << Where(c, "text");
        break;
      case Kind::Panel:
        EXPECT_EQ(static_cast<ColourPanel*>(w)->GetColor(), colour::clBtnFace)
            << Where(c, "colour");
        break;
      case Kind::Label: {
        auto* label = static_cast<SampleLabel*>(w);
        EXPECT_EQ(label->FontColor(), colour::clWindowText) << Where(c, "font colour");
        // The caption as it is drawn: the test's own drawing of the text in
        // the label's font, on the preview's button face.
        QImage expected(label->size(), QImage::Format_RGB32);
        expected.fill(Rgb(label, QPalette::Button));
        {
          QPainter painter(&expected);
          painter.setFont(LabelFont());
          painter.setPen(label->palette().color(QPalette::WindowText));
          painter.drawText(expected.rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                           QString::fromUtf8(c.text));
        }
        EXPECT_TRUE(label->grab().toImage().convertToFormat(QImage::Format_RGB32) == expected)
            << Where(c, "caption as drawn") << ": not \"" << c.text << "\"";
        break;
      }
    }
  }
}

// What every control has without storing it, and what each kind adds.
TEST_F(WindowDefinition, EveryControlHasTheSettingsOfItsKind) {
  const std::map<std::string, QWidget*> found = Walk();
  for (const Expected& c : kControls) {
    if (!found.count(c.name)) continue;
    QWidget* w = found.at(c.name);
    // Every control.
    EXPECT_FALSE(w->isHidden()) << Where(c, "visible");
    EXPECT_TRUE(w->isEnabled()) << Where(c, "enabled");
    EXPECT_TRUE(w->toolTip().isEmpty()) << Where(c, "hint");
    EXPECT_TRUE(w->statusTip().isEmpty()) << Where(c, "status tip");
    EXPECT_TRUE(w->whatsThis().isEmpty()) << Where(c, "what's this");
    EXPECT_EQ(w->contextMenuPolicy(), Qt::DefaultContextMenu) << Where(c, "popup menu");
    EXPECT_TRUE(w->actions().isEmpty()) << Where(c, "actions");
    const bool ownFont = c.kind == Kind::Label;
    EXPECT_EQ(w->testAttribute(Qt::WA_SetFont), ownFont) << Where(c, "font of its own");
    const QFont font = ownFont ? LabelFont() : WindowFont();
    EXPECT_EQ(w->font().family(), font.family()) << Where(c, "font family");
    EXPECT_EQ(w->font().pixelSize(), font.pixelSize()) << Where(c, "font height");
    EXPECT_EQ(w->font().bold(), font.bold()) << Where(c, "font bold");
    EXPECT_FALSE(w->font().italic()) << Where(c, "font italic");
    EXPECT_FALSE(w->font().underline()) << Where(c, "font underline");
    const Qt::FocusPolicy focus = c.stop ? Qt::StrongFocus : Qt::NoFocus;
    EXPECT_EQ(w->focusPolicy(), focus) << Where(c, "focus policy");

    switch (c.kind) {
      case Kind::ScrollBar: {
        auto* bar = static_cast<QScrollBar*>(w);
        EXPECT_EQ(bar->orientation(), Qt::Vertical) << Where(c, "orientation");
        EXPECT_EQ(bar->minimum(), 0) << Where(c, "minimum");
        EXPECT_EQ(bar->maximum(), 255) << Where(c, "maximum");
        EXPECT_EQ(bar->singleStep(), 1) << Where(c, "small change");
        EXPECT_EQ(bar->pageStep(), 1) << Where(c, "large change");
        EXPECT_FALSE(bar->invertedAppearance()) << Where(c, "minimum at the top");
        // Up, Page Up and the wheel turned up go toward the top end.
        EXPECT_TRUE(bar->invertedControls()) << Where(c, "keys and wheel toward the minimum");
        // The thumb stands at the top end for 0 and at the bottom end for 255.
        const QRect thumb = ScrollBarPart(bar, QStyle::SC_ScrollBarSlider);
        if (c.position == 0) {
          EXPECT_LT(thumb.center().y(), bar->height() / 4) << Where(c, "thumb at 0");
        } else {
          EXPECT_GT(thumb.center().y(), bar->height() * 3 / 4) << Where(c, "thumb at 255");
        }
        break;
      }
      case Kind::Edit: {
        auto* edit = static_cast<QLineEdit*>(w);
        EXPECT_FALSE(edit->isReadOnly()) << Where(c, "read-only");
        EXPECT_EQ(edit->maxLength(), INT_MAX) << Where(c, "length limit of its own");
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal) << Where(c, "echo");
        EXPECT_TRUE(edit->inputMask().isEmpty()) << Where(c, "input mask");
        EXPECT_EQ(edit->validator(), nullptr) << Where(c, "validator");
        EXPECT_EQ(edit->completer(), nullptr) << Where(c, "completer");
        EXPECT_FALSE(edit->isClearButtonEnabled()) << Where(c, "clear button");
        EXPECT_TRUE(edit->placeholderText().isEmpty()) << Where(c, "placeholder");
        EXPECT_EQ(edit->alignment(), Qt::AlignLeft | Qt::AlignVCenter) << Where(c, "alignment");
        EXPECT_EQ(edit->backgroundRole(), QPalette::Base) << Where(c, "colour");
        // The selection shows only while the edit has the focus: while
        // another window is active it looks like plain text.
        EXPECT_EQ(Rgb(edit, QPalette::Inactive, QPalette::Highlight),
                  Rgb(edit, QPalette::Inactive, QPalette::Base))
            << Where(c, "selection shown without the focus");
        EXPECT_EQ(Rgb(edit, QPalette::Inactive, QPalette::HighlightedText),
                  Rgb(edit, QPalette::Inactive, QPalette::Text))
            << Where(c, "selected text shown without the focus");
        EXPECT_NE(Rgb(edit, QPalette::Active, QPalette::Highlight),
                  Rgb(edit, QPalette::Active, QPalette::Base))
            << Where(c, "selection shown with the focus");
        // A sunken edge two pixels wide around the window colour.
        const QImage image = edit->grab().toImage();
        const int x1 = edit->width() - 1, y1 = edit->height() - 1, mid = edit->height() / 2;
        EXPECT_EQ(image.pixel(0, mid), Rgb(edit, QPalette::Dark)) << Where(c, "outer left edge");
        EXPECT_EQ(image.pixel(mid, 0), Rgb(edit, QPalette::Dark)) << Where(c, "outer top edge");
        EXPECT_EQ(image.pixel(x1, mid), Rgb(edit, QPalette::Light))
            << Where(c, "outer right edge");
        EXPECT_EQ(image.pixel(mid, y1), Rgb(edit, QPalette::Light))
            << Where(c, "outer bottom edge");
        EXPECT_EQ(image.pixel(1, mid), Rgb(edit, QPalette::Shadow)) << Where(c, "inner left edge");
        EXPECT_EQ(image.pixel(x1 - 1, mid), Rgb(edit, QPalette::Midlight))
            << Where(c, "inner right edge");
        EXPECT_EQ(image.pixel(x1 - 3, mid), Rgb(edit, QPalette::Base)) << Where(c, "colour");
        break;
      }
      case Kind::Panel: {
        // A raised edge one pixel wide around its colour, and no text.
        const QImage image = w->grab().toImage();
        const int x1 = w->width() - 1, y1 = w->height() - 1;
        EXPECT_EQ(image.pixel(0, y1 / 2), Rgb(w, QPalette::Light)) << Where(c, "left edge");
        EXPECT_EQ(image.pixel(x1 / 2, 0), Rgb(w, QPalette::Light)) << Where(c, "top edge");
        EXPECT_EQ(image.pixel(x1, y1 / 2), Rgb(w, QPalette::Dark)) << Where(c, "right edge");
        EXPECT_EQ(image.pixel(x1 / 2, y1), Rgb(w, QPalette::Dark)) << Where(c, "bottom edge");
        QRect children;
        for (const QWidget* child : w->findChildren<QWidget*>()) children |= child->geometry();
        int other = 0;
        for (int y = 1; y < y1; ++y)
          for (int x = 1; x < x1; ++x)
            if (!children.contains(x, y) && image.pixel(x, y) != Rgb(w, QPalette::Button)) ++other;
        EXPECT_EQ(other, 0) << Where(c, "pixels inside the edge not of the button face");
        break;
      }
      case Kind::Label: {
        auto* label = static_cast<SampleLabel*>(w);
        EXPECT_EQ(label->GetColor(), static_cast<ColourPanel*>(label->parentWidget())->GetColor())
            << Where(c, "colour of its parent");
        break;
      }
      case Kind::GroupBox: {
        auto* group = static_cast<QGroupBox*>(w);
        EXPECT_FALSE(group->isCheckable()) << Where(c, "check box");
        EXPECT_FALSE(group->isFlat()) << Where(c, "flat");
        // It shows the window's button face where nothing lies on it.
        const QImage image = group->grab().toImage();
        EXPECT_EQ(image.pixel(4, 100), Rgb(group, QPalette::Button)) << Where(c, "colour");
        break;
      }
    }
  }
}

// The tab stops in the order Qt's focus chain walks them, each at its place.
TEST_F(WindowDefinition, TheTabStopsStandInTheirOrder) {
  ShowActive();
  std::vector<std::string> chain;
  QWidget* w = form.get();
  for (int guard = 0; guard < 1000; ++guard) {
    w = w->nextInFocusChain();
    if (w == form.get()) break;
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled())
      chain.push_back(w->objectName().toStdString());
  }
  ASSERT_EQ(chain.size(), static_cast<std::size_t>(kTabStops));
  // The chain is a ring: its first stop is the one the focus goes to first.
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  const std::string first = QApplication::focusWidget()->objectName().toStdString();
  const auto start = std::find(chain.begin(), chain.end(), first);
  ASSERT_NE(start, chain.end()) << "the first focus is on " << first << ", no tab stop";
  std::rotate(chain.begin(), start, chain.end());
  for (const Expected& c : kControls) {
    const auto at = std::find(chain.begin(), chain.end(), c.name);
    const int stop = at == chain.end() ? 0 : static_cast<int>(at - chain.begin()) + 1;
    EXPECT_EQ(stop, c.stop) << Where(c, "place in the focus order (0: no stop)");
  }
}

// Entering an edit by Tab or Shift+Tab selects its whole text, a click
// selects nothing; leaving it drops the selection.
TEST_F(WindowDefinition, EditsSelectTheirTextOnTabAndShowItOnlyWithTheFocus) {
  ShowActive();
  const std::map<std::string, QWidget*> found = Walk();
  for (const Expected& c : kControls) {
    if (c.kind != Kind::Edit || !found.count(c.name)) continue;
    auto* edit = static_cast<QLineEdit*>(found.at(c.name));
    ASSERT_FALSE(edit->text().isEmpty()) << Where(c, "text after the creation event");
    for (const auto& [reason, selects] :
         {std::pair{Qt::TabFocusReason, true}, std::pair{Qt::BacktabFocusReason, true},
          std::pair{Qt::MouseFocusReason, false}}) {
      form->sbRotV->setFocus(Qt::OtherFocusReason);
      edit->setCursorPosition(1);
      edit->setFocus(reason);
      EXPECT_EQ(edit->selectedText(), selects ? edit->text() : QString())
          << Where(c, "selection on entry by ")
          << (reason == Qt::MouseFocusReason ? "a click" : "Tab");
    }
    edit->selectAll();
    form->sbRotV->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(edit->hasSelectedText()) << Where(c, "selection kept after leaving it");
  }
}

// What a screen reader reads: the window, and under it every control with
// its name, role, description and whether it takes the focus.
TEST_F(WindowDefinition, AScreenReaderFindsEveryControlByItsName) {
  ShowActive();
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window) << "the window: role";
  EXPECT_EQ(window->text(QAccessible::Name), "Quelbriner") << "the window: name";

  // Walk the tree under the window as a screen reader does.
  std::map<std::string, QAccessibleInterface*> reached;
  std::vector<QAccessibleInterface*> pending = {window};
  for (int guard = 0; !pending.empty() && guard < 1000; ++guard) {
    QAccessibleInterface* a = pending.back();
    pending.pop_back();
    for (int i = 0; i < a->childCount(); ++i) {
      QAccessibleInterface* child = a->child(i);
      if (child == nullptr) continue;
      EXPECT_EQ(child->parent(), a) << "the parent of a child under "
                                    << a->text(QAccessible::Name).toStdString();
      pending.push_back(child);
      const QObject* object = child->object();
      const std::string name = object ? object->objectName().toStdString() : std::string();
      if (Row(name)) {
        EXPECT_TRUE(reached.emplace(name, child).second) << name << " reached twice";
      } else if (!child->state().invisible) {
        // Only the unnamed carriers of the content may show beside them.
        EXPECT_TRUE(child->text(QAccessible::Name).isEmpty())
            << "something named under the window that it does not define: "
            << child->text(QAccessible::Name).toStdString();
        EXPECT_FALSE(child->state().focusable)
            << "a focusable object under the window that it does not define";
      }
    }
  }
  for (const Expected& c : kControls) {
    const auto it = reached.find(c.name);
    if (it == reached.end()) {
      ADD_FAILURE() << Where(c, "not reached from the window");
      continue;
    }
    QAccessibleInterface* a = it->second;
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(c.accessibleName))
        << Where(c, "accessible name");
    EXPECT_EQ(a->role(), c.role) << Where(c, "accessible role");
    EXPECT_EQ(a->text(QAccessible::Description), QString::fromUtf8(c.description))
        << Where(c, "accessible description");
    EXPECT_EQ(a->state().focusable, c.stop != 0) << Where(c, "accessible focusable");
    EXPECT_FALSE(a->state().invisible) << Where(c, "accessible invisible");
    EXPECT_FALSE(a->state().disabled) << Where(c, "accessible disabled");
    if (c.kind == Kind::Edit) {
      EXPECT_FALSE(a->state().readOnly) << Where(c, "accessible read-only");
      EXPECT_TRUE(a->state().editable) << Where(c, "accessible editable");
    }
    // Its parent is its group box, the preview or, for the group boxes and
    // the preview, what carries the window's content.
    QAccessibleInterface* parent = a->parent();
    ASSERT_NE(parent, nullptr) << Where(c, "accessible parent");
    EXPECT_EQ(parent->object(), static_cast<QObject*>(Named(c.parent)))
        << Where(c, "accessible parent");
  }
}

// The window's own settings, each by its name.
TEST_F(WindowDefinition, TheWindowHasItsOwnSettings) {
  ShowActive();
  const Qt::WindowFlags flags = form->windowFlags();
  const struct {
    const char* field;
    QVariant actual;
    QVariant expected;
  } kSettings[] = {
      {"caption", form->windowTitle(), QStringLiteral("Quelbriner")},
      {"outer place and size", form->frameGeometry(), QRect(432, 194, 589, 433)},
      {"state", static_cast<int>(form->windowState()), static_cast<int>(Qt::WindowNoState)},
      {"a window of its own", form->isWindow(), true},
      {"caption bar", flags.testFlag(Qt::WindowTitleHint), true},
      {"system menu", flags.testFlag(Qt::WindowSystemMenuHint), true},
      {"close box", flags.testFlag(Qt::WindowCloseButtonHint), true},
      {"minimize box", flags.testFlag(Qt::WindowMinimizeButtonHint), true},
      {"maximize box", flags.testFlag(Qt::WindowMaximizeButtonHint), true},
      {"sizing frame", flags.testFlag(Qt::MSWindowsFixedSizeDialogHint), false},
      {"minimum size", form->minimumSize(), QSize(0, 0)},
      {"maximum size", form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)},
      {"icon of its own", form->testAttribute(Qt::WA_SetWindowIcon), false},
      {"font family", form->font().family(), QStringLiteral("MS Sans Serif")},
      {"font height", form->font().pixelSize(), 11},
      {"font bold", form->font().bold(), false},
      {"font italic", form->font().italic(), false},
      {"horizontal scroll bar when too narrow",
       static_cast<int>(form->horizontalScrollBarPolicy()), static_cast<int>(Qt::ScrollBarAsNeeded)},
      {"vertical scroll bar when too low", static_cast<int>(form->verticalScrollBarPolicy()),
       static_cast<int>(Qt::ScrollBarAsNeeded)},
      {"content follows the size", form->widgetResizable(), false},
      {"focus of its own", static_cast<int>(form->focusPolicy()), static_cast<int>(Qt::NoFocus)},
      {"own horizontal scroll bar takes the focus",
       static_cast<int>(form->horizontalScrollBar()->focusPolicy()),
       static_cast<int>(Qt::NoFocus)},
      {"own vertical scroll bar takes the focus",
       static_cast<int>(form->verticalScrollBar()->focusPolicy()), static_cast<int>(Qt::NoFocus)},
      {"first focus", QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                  : QString(),
       QStringLiteral("sbRotV")},
  };
  const auto text = [](const QVariant& v) {
    QString s;
    QDebug(&s).noquote() << v;
    return s.toStdString();
  };
  for (const auto& s : kSettings)
    EXPECT_TRUE(s.actual == s.expected) << "the window: " << s.field << ": is " << text(s.actual)
                                        << ", expected " << text(s.expected);
}

}  // namespace
}  // namespace QuelbrinUnit
