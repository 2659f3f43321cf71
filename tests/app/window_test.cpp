// The window as Qt shows it: the definition's geometry and fonts, the real
// controls' behaviour behind the control view, focus, resizing and scaling.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeySequence>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "app/quelbrin_unit.h"
#include "tests/support/handler_spy.h"
#include "tests/support/pixels.h"
#include "tests/support/expected_notation.h"

namespace QuelbrinUnit {
namespace {

std::string TabName(Qt::KeyboardModifiers modifiers) {
  return QKeySequence(QKeyCombination(modifiers, Qt::Key_Tab)).toString().toStdString();
}

// Where the definition puts each control at the design text height of 13
// pixels: its parent (none: the window's content) and its geometry there.
struct DesignedControl {
  const char* name;
  const char* parent;
  QRect geometry;
};
constexpr DesignedControl kDesign[] = {
    {"groupVordergrund", nullptr, {0, 0, 289, 281}},
    {"groupHintergrund", nullptr, {288, 0, 289, 281}},
    {"pnlErgebnis", nullptr, {0, 280, 577, 113}},
    {"sbRotV", "groupVordergrund", {56, 16, 17, 169}},
    {"sbGruenV", "groupVordergrund", {128, 16, 17, 169}},
    {"sbBlauV", "groupVordergrund", {200, 16, 17, 169}},
    {"txtRotV", "groupVordergrund", {8, 192, 65, 21}},
    {"txtGruenV", "groupVordergrund", {80, 192, 65, 21}},
    {"txtBlauV", "groupVordergrund", {152, 192, 65, 21}},
    {"pnlRotV", "groupVordergrund", {8, 16, 49, 169}},
    {"pnlGruenV", "groupVordergrund", {80, 16, 49, 169}},
    {"pnlBlauV", "groupVordergrund", {152, 16, 49, 169}},
    {"pnlVordergrund", "groupVordergrund", {224, 16, 57, 201}},
    {"txtVordergrund", "groupVordergrund", {8, 224, 273, 21}},
    {"txtVordergrundHex", "groupVordergrund", {8, 248, 273, 21}},
    {"sbRotH", "groupHintergrund", {56, 16, 17, 169}},
    {"sbGruenH", "groupHintergrund", {128, 16, 17, 169}},
    {"sbBlauH", "groupHintergrund", {200, 16, 17, 169}},
    {"txtRotH", "groupHintergrund", {8, 192, 65, 21}},
    {"txtGruenH", "groupHintergrund", {80, 192, 65, 21}},
    {"txtBlauH", "groupHintergrund", {152, 192, 65, 21}},
    {"pnlRotH", "groupHintergrund", {8, 16, 49, 169}},
    {"pnlGruenH", "groupHintergrund", {80, 16, 49, 169}},
    {"pnlBlauH", "groupHintergrund", {152, 16, 49, 169}},
    {"pnlHintergrund", "groupHintergrund", {224, 16, 57, 201}},
    {"txtHintergrund", "groupHintergrund", {8, 224, 273, 21}},
    {"txtHintergrundHex", "groupHintergrund", {8, 248, 273, 21}},
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TformQuelbrin>();
    form->ApplyDefinition(96);
    spy = std::make_unique<HandlerSpy>(*form, [this](colour::Control&) { ++handlerCalls; });
  }
  void TearDown() override { spy.reset(); }

  void Create() { form->RaiseCreate(); }

  void ShowActive() {
    Create();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  QWidget* Named(const char* name) const {
    return form->findChild<QWidget*>(QString::fromLatin1(name));
  }

  QString FocusName() const {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("<none>");
  }

  // What the window shows at a point of a control, in that control's
  // coordinates.
  QColor PixelOf(QWidget* control, QPoint at) const {
    return QColor(form->grab().toImage().pixel(control->mapTo(form.get(), at)));
  }

  std::unique_ptr<TformQuelbrin> form;
  std::unique_ptr<HandlerSpy> spy;
  int handlerCalls = 0;
};

TEST_F(WindowTest, ApplyingTheDefinitionRunsNoHandlerAndTheCreationEventRunsEight) {
  // Every stored value is still there: no refresh has run.
  EXPECT_EQ(form->txtRotH->text(), "0");
  EXPECT_EQ(form->txtVordergrund->text(), "");
  EXPECT_EQ(form->pnlHintergrund->GetColor(), colour::clBtnFace);
  EXPECT_EQ(form->sbRotH->value(), 255);
  Create();
  // FormCreate and the seven edits whose text it changes.
  EXPECT_EQ(handlerCalls, 8);
  EXPECT_EQ(form->txtRotH->text(), "255");
  EXPECT_EQ(form->txtHintergrund->text(), "rgb(255,255,255);");
  EXPECT_EQ(form->txtVordergrundHex->text(), "#000000;");
}

// The definition is applied once: applying it again leaves the window, its
// controls, their values and their bindings as they were.
TEST_F(WindowTest, ApplyingTheDefinitionAgainChangesNothing) {
  Create();
  form->sbRotV->SetPosition(10);
  const QRegularExpression named("^(group|sb|txt|pnl|lbl)");
  std::vector<QPointer<QWidget>> controls;
  for (QWidget* w : form->Content()->findChildren<QWidget*>(named)) controls.emplace_back(w);
  ASSERT_EQ(controls.size(), 28u);
  QWidget* const content = form->Content();

  form->ApplyDefinition(96);

  EXPECT_EQ(form->Content(), content);
  EXPECT_EQ(form->Content()->findChildren<QWidget*>(named).size(), 28);
  for (const QPointer<QWidget>& w : controls) {
    ASSERT_FALSE(w.isNull()) << "a control of the first application was deleted";
    EXPECT_EQ(Named(w->objectName().toLatin1().constData()), w.data());
  }
  EXPECT_EQ(form->sbRotV->value(), 10);
  EXPECT_EQ(form->txtRotV->text(), "10");
  EXPECT_EQ(form->txtRotH->text(), "255");
  EXPECT_EQ(form->txtVordergrund->text(), "rgb(10,0,0);");

  // Each handler is bound once: a foreground channel's change runs its own
  // handler, then those of its decimal, rgb and hex edits.
  const int before = handlerCalls;
  form->sbRotV->SetPosition(11);
  EXPECT_EQ(handlerCalls - before, 4);
  EXPECT_EQ(form->txtRotV->text(), "11");
  EXPECT_EQ(form->txtVordergrundHex->text(), "#0B0000;");
}

TEST_F(WindowTest, EveryControlStandsWhereTheDefinitionPutsIt) {
  ASSERT_EQ(QFontMetrics(form->font()).height(), 13)
      << "the window font's text height decides the layout; this case expects the unscaled one";
  for (const auto& c : kDesign) {
    SCOPED_TRACE(c.name);
    QWidget* w = Named(c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), c.geometry);
    EXPECT_EQ(w->parentWidget(), c.parent ? Named(c.parent) : form->Content());
  }
  // The label takes the size of its caption in its own font.
  const QFontMetrics label(form->lblVordergrund->font());
  EXPECT_EQ(form->lblVordergrund->parentWidget(), form->pnlErgebnis);
  EXPECT_EQ(form->lblVordergrund->geometry(),
            QRect(88, 32, label.horizontalAdvance("Vordergrund"), label.height()));
  EXPECT_EQ(form->Content()->size(), QSize(577, 393));
  EXPECT_EQ(form->Content()->findChildren<QWidget*>(QRegularExpression("^(group|sb|txt|pnl|lbl)"))
                .size(),
            28);
}

TEST_F(WindowTest, CaptionFontsAndFrame) {
  EXPECT_EQ(form->windowTitle(), "Quelbriner");
  // A font asked for by name gives that name back even when no such font is
  // installed, so each font is checked as asked for and as used. MS Sans
  // Serif is no font of this system: the default sans face (DejaVu Sans, of
  // fonts-dejavu-core) stands in. Arial is Arial or its metric twin,
  // Liberation Sans (fonts-liberation).
  EXPECT_EQ(form->font().family(), "MS Sans Serif");
  EXPECT_EQ(form->font().pixelSize(), 11);
  const QFontInfo window(form->font());
  EXPECT_TRUE(QStringList({"MS Sans Serif", "DejaVu Sans"}).contains(window.family()))
      << window.family().toStdString();
  EXPECT_EQ(window.pixelSize(), 11);
  EXPECT_FALSE(window.bold());
  const QFontInfo edit(form->txtRotV->font());
  EXPECT_EQ(edit.family(), window.family());
  EXPECT_EQ(edit.pixelSize(), 11);
  const QFont label = form->lblVordergrund->font();
  EXPECT_EQ(label.family(), "Arial");
  EXPECT_EQ(label.pixelSize(), 64);
  EXPECT_TRUE(label.bold());
  const QFontInfo labelUsed(label);
  EXPECT_TRUE(QStringList({"Arial", "Liberation Sans"}).contains(labelUsed.family()))
      << labelUsed.family().toStdString();
  EXPECT_EQ(labelUsed.pixelSize(), 64);
  EXPECT_TRUE(labelUsed.bold());
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::MSWindowsFixedSizeDialogHint);

  ShowActive();
  // The offscreen platform reports a frame, so the stored size is the outer
  // one and the client area is smaller by the frame.
  ASSERT_FALSE(form->windowHandle()->frameMargins().isNull());
  EXPECT_EQ(form->frameGeometry(), QRect(432, 194, 589, 433));
}

TEST_F(WindowTest, LaterSiblingsLieAbove) {
  QWidget* content = form->Content();
  EXPECT_EQ(content->childAt(288, 100), form->groupHintergrund);
  EXPECT_EQ(content->childAt(100, 280), form->pnlErgebnis);
  EXPECT_EQ(content->childAt(400, 280), form->pnlErgebnis);
  EXPECT_EQ(form->groupVordergrund->childAt(56, 100), form->pnlRotV);
  EXPECT_EQ(form->groupVordergrund->childAt(57, 100), form->sbRotV);
  EXPECT_EQ(form->groupHintergrund->childAt(200, 100), form->pnlBlauH);
}

TEST_F(WindowTest, ScrollBarsAndEditsAreSetUpForTheView) {
  for (ChannelScrollBar* bar : {form->sbRotV, form->sbGruenV, form->sbBlauV, form->sbRotH,
                                form->sbGruenH, form->sbBlauH}) {
    SCOPED_TRACE(bar->objectName().toStdString());
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 255);
    EXPECT_EQ(bar->singleStep(), 1);
    EXPECT_EQ(bar->pageStep(), 1);
    EXPECT_TRUE(bar->hasTracking());
    EXPECT_EQ(bar->focusPolicy(), Qt::StrongFocus);
  }
  for (QWidget* w : form->FocusOrder()) {
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      SCOPED_TRACE(edit->objectName().toStdString());
      EXPECT_FALSE(edit->isReadOnly());
      EXPECT_EQ(edit->height(), QFontMetrics(edit->font()).height() + 8);
    }
  }
  for (QWidget* w : {static_cast<QWidget*>(form->pnlErgebnis), static_cast<QWidget*>(form->pnlRotV),
                     static_cast<QWidget*>(form->lblVordergrund),
                     static_cast<QWidget*>(form->groupVordergrund)})
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
}

// Typing a character over the same character, selected, leaves the text as
// it was: no control raises its change event for that.
TEST_F(WindowTest, RetypingTheTextAnEditHoldsRaisesNothing) {
  ShowActive();
  const struct {
    const char* edit;
    char first;  // the first character of its text after the creation event
  } kEdits[] = {
      {"txtRotV", '0'},          {"txtGruenV", '0'},  {"txtBlauV", '0'},
      {"txtVordergrund", 'r'},   {"txtVordergrundHex", '#'},
      {"txtRotH", '2'},          {"txtGruenH", '2'},  {"txtBlauH", '2'},
      {"txtHintergrund", 'r'},   {"txtHintergrundHex", '#'},
  };
  for (const auto& e : kEdits) {
    SCOPED_TRACE(e.edit);
    auto* edit = qobject_cast<QLineEdit*>(Named(e.edit));
    ASSERT_NE(edit, nullptr);
    const QString text = edit->text();
    edit->setFocus(Qt::MouseFocusReason);
    edit->setSelection(0, 1);
    const int before = handlerCalls;
    QTest::keyClick(edit, e.first);
    EXPECT_EQ(edit->text(), text);
    EXPECT_EQ(handlerCalls, before) << "a key typed over the same character changes nothing";
  }
  const int before = handlerCalls;
  form->txtRotH->setSelection(2, 1);
  QTest::keyClick(form->txtRotH, Qt::Key_Backspace);
  EXPECT_EQ(form->txtRotH->text(), "25");
  EXPECT_EQ(handlerCalls, before + 4) << "a real change: the edit, its channel, the rgb and hex texts";
}

TEST_F(WindowTest, KeysActOnTheFocusedScrollBar) {
  ShowActive();
  ASSERT_EQ(FocusName(), "sbRotV");
  const struct {
    Qt::Key key;
    int expected;
  } kKeys[] = {
      {Qt::Key_Up, 0},       {Qt::Key_PageUp, 0},  {Qt::Key_Down, 1},   {Qt::Key_PageDown, 2},
      {Qt::Key_Down, 3},     {Qt::Key_Up, 2},      {Qt::Key_End, 255},  {Qt::Key_Down, 255},
      {Qt::Key_PageUp, 254}, {Qt::Key_Home, 0},
  };
  for (const auto& k : kKeys) {
    SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
    QTest::keyClick(QApplication::focusWidget(), k.key);
    EXPECT_EQ(form->sbRotV->value(), k.expected);
    EXPECT_EQ(form->txtRotV->text(), QString::number(k.expected));
    EXPECT_EQ(form->txtVordergrundHex->text(),
              QString::fromStdString(expected::Hex(k.expected, 0, 0)));
    EXPECT_EQ(FocusName(), "sbRotV");
  }
}

TEST_F(WindowTest, MouseOnAScrollBarMovesItsChannelAndTheWindowFollowsTheDrag) {
  ShowActive();
  ChannelScrollBar* bar = form->sbGruenH;  // starts at 255, thumb at the bottom
  const auto part = [bar](QStyle::SubControl sc) { return ScrollBarPart(bar, sc); };

  QTest::mouseClick(bar, Qt::LeftButton, {}, part(QStyle::SC_ScrollBarSubLine).center());
  EXPECT_EQ(bar->value(), 254);
  QTest::mouseClick(bar, Qt::LeftButton, {}, part(QStyle::SC_ScrollBarSubPage).center());
  EXPECT_EQ(bar->value(), 253);
  EXPECT_EQ(form->txtGruenH->text(), "253");

  // Drag the thumb to the top: every tracked position reaches the window.
  const QPoint grip = part(QStyle::SC_ScrollBarSlider).center();
  QTest::mousePress(bar, Qt::LeftButton, {}, grip);
  QMouseEvent move(QEvent::MouseMove, QPointF(grip.x(), grip.y() - 60), bar->mapToGlobal(QPointF(grip.x(), grip.y() - 60)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  const int midway = bar->value();
  EXPECT_LT(midway, 253);
  EXPECT_GT(midway, 0);
  EXPECT_EQ(form->txtGruenH->text(), QString::number(midway));
  EXPECT_EQ(form->pnlGruenH->GetColor(), expected::ColourWord(0, midway, 0));
  QMouseEvent top(QEvent::MouseMove, QPointF(grip.x(), -500), bar->mapToGlobal(QPointF(grip.x(), -500)),
                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &top);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(form->txtHintergrundHex->text(), "#FF00FF;");
  const int calls = handlerCalls;
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(grip.x(), 0));
  EXPECT_EQ(handlerCalls, calls) << "releasing where the thumb was tracked changes nothing";
}

TEST_F(WindowTest, TypingIntoDecimalEditsIsTakenOrTakenBack) {
  ShowActive();
  for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(FocusName(), "txtGruenV");
  EXPECT_EQ(form->txtGruenV->selectedText(), "0") << "entering by Tab selects the whole text";
  QTest::keyClicks(form->txtGruenV, "300");
  EXPECT_EQ(form->sbGruenV->value(), 30);
  EXPECT_EQ(form->txtGruenV->text(), "30");
  EXPECT_EQ(form->txtVordergrund->text(), "rgb(0,30,0);");
  form->txtGruenV->selectAll();
  QTest::keyClick(form->txtGruenV, Qt::Key_Delete);
  EXPECT_EQ(form->txtGruenV->text(), "30");
  // "$" alone is refused as soon as it is typed; pasted whole, "$1F" is hex.
  form->txtGruenV->selectAll();
  QTest::keyClicks(form->txtGruenV, "$");
  EXPECT_EQ(form->txtGruenV->text(), "30");
  QApplication::clipboard()->setText("$1F");
  form->txtGruenV->selectAll();
  QTest::keyClick(form->txtGruenV, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form->sbGruenV->value(), 31);
  EXPECT_EQ(form->txtGruenV->text(), "31");
  // A notation edit takes no typing.
  form->txtVordergrundHex->setFocus(Qt::MouseFocusReason);
  form->txtVordergrundHex->selectAll();
  QTest::keyClicks(form->txtVordergrundHex, "#FFFFFF;");
  EXPECT_EQ(form->txtVordergrundHex->text(), "#001F00;");
  EXPECT_EQ(form->sbRotV->value(), 0);
}

TEST_F(WindowTest, PanelsPaintTheirColourInARaisedEdgeAndTheLabelFollowsThePreview) {
  ShowActive();
  const QPalette palette = form->pnlRotH->palette();
  EXPECT_EQ(PixelOf(form->pnlRotH, {24, 80}), QColor(255, 0, 0));
  EXPECT_EQ(PixelOf(form->pnlRotH, {0, 0}), QColor(palette.color(QPalette::Light).rgb()));
  EXPECT_EQ(PixelOf(form->pnlRotH, {48, 168}), QColor(palette.color(QPalette::Dark).rgb()));
  EXPECT_EQ(PixelOf(form->pnlRotH, {48, 100}), QColor(palette.color(QPalette::Dark).rgb()));
  EXPECT_EQ(PixelOf(form->pnlVordergrund, {28, 100}), QColor(0, 0, 0));
  // Edits sit in a sunken edge two pixels wide.
  const QSize edit = form->txtRotV->size();
  EXPECT_EQ(PixelOf(form->txtRotV, {0, 5}), QColor(palette.color(QPalette::Dark).rgb()));
  EXPECT_EQ(PixelOf(form->txtRotV, {1, 5}), QColor(palette.color(QPalette::Shadow).rgb()));
  EXPECT_EQ(PixelOf(form->txtRotV, {edit.width() - 1, 5}),
            QColor(palette.color(QPalette::Light).rgb()));
  EXPECT_EQ(PixelOf(form->txtRotV, {edit.width() - 2, edit.height() - 2}),
            QColor(palette.color(QPalette::Midlight).rgb()));
  EXPECT_EQ(PixelOf(form->pnlErgebnis, {5, 5}), QColor(255, 255, 255));
  EXPECT_EQ(PixelOf(form->lblVordergrund, {0, 0}), QColor(255, 255, 255));

  form->sbRotH->SetPosition(10);
  form->sbGruenH->SetPosition(20);
  form->sbBlauH->SetPosition(30);
  form->sbRotV->SetPosition(200);
  EXPECT_EQ(PixelOf(form->pnlErgebnis, {5, 5}), QColor(10, 20, 30));
  EXPECT_EQ(PixelOf(form->lblVordergrund, {0, 0}), QColor(10, 20, 30));
  // Somewhere in the caption's letters the foreground colour shows.
  const QImage image = form->grab().toImage();
  const QRect label(form->lblVordergrund->mapTo(form.get(), QPoint(0, 0)),
                    form->lblVordergrund->size());
  int foreground = 0;
  for (int y = label.top(); y <= label.bottom(); ++y)
    for (int x = label.left(); x <= label.right(); ++x)
      if (image.pixelColor(x, y) == QColor(200, 0, 0)) ++foreground;
  EXPECT_GT(foreground, 500);
}

// Counts paint events per widget while it lives.
class PaintCounter : public QObject {
 public:
  PaintCounter() { qApp->installEventFilter(this); }
  ~PaintCounter() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++painted[watched->objectName()];
    return false;
  }
  std::map<QString, int> painted;
};

// A channel repaints its own group's swatch, whole-colour swatch and texts
// and the preview's part; nothing of the other group.
TEST_F(WindowTest, AChannelChangeRepaintsNothingOfTheOtherGroup) {
  ShowActive();
  QTest::qWait(50);
  const struct {
    ChannelScrollBar* bar;
    QGroupBox* own;
    QGroupBox* other;
    const char* swatch;
  } kCases[] = {
      {form->sbGruenV, form->groupVordergrund, form->groupHintergrund, "pnlGruenV"},
      {form->sbBlauH, form->groupHintergrund, form->groupVordergrund, "pnlBlauH"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bar->objectName().toStdString());
    PaintCounter counter;
    c.bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    c.bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QTest::qWait(50);
    EXPECT_GT(counter.painted[c.swatch], 0);
    EXPECT_GT(counter.painted["lblVordergrund"], 0);
    EXPECT_EQ(counter.painted[c.other->objectName()], 0);
    for (QWidget* w : c.other->findChildren<QWidget*>())
      EXPECT_EQ(counter.painted[w->objectName()], 0) << w->objectName().toStdString();
  }
}

// Every control of the window that is given the value it holds leaves itself
// alone: no change event, no repaint, and an edit keeps its caret and
// selection. A scroll bar given a value beyond its end, where it already
// stands, does the same.
TEST_F(WindowTest, EveryControlGivenItsOwnValueLeavesItselfAlone) {
  ShowActive();
  std::vector<ChannelEdit*> edits;
  for (QWidget* w : form->FocusOrder())
    if (auto* edit = dynamic_cast<ChannelEdit*>(w)) edits.push_back(edit);
  ASSERT_EQ(edits.size(), 10u);
  const struct {
    ChannelScrollBar* bar;
    std::int32_t positions[3];  // where it stands, then beyond that end
  } kBars[] = {
      {form->sbRotV, {0, -3, INT_MIN}},    {form->sbGruenV, {0, -1, INT_MIN}},
      {form->sbBlauV, {0, -256, INT_MIN}}, {form->sbRotH, {255, 300, INT_MAX}},
      {form->sbGruenH, {255, 256, INT_MAX}}, {form->sbBlauH, {255, 1000, INT_MAX}},
  };
  const std::vector<ColourPanel*> panels = {
      form->pnlRotV, form->pnlGruenV, form->pnlBlauV, form->pnlVordergrund, form->pnlRotH,
      form->pnlGruenH, form->pnlBlauH, form->pnlHintergrund, form->pnlErgebnis};
  const auto setEveryValueAgain = [&] {
    for (ChannelEdit* edit : edits) edit->SetText(edit->Text());
    for (const auto& b : kBars)
      for (const std::int32_t position : b.positions) b.bar->SetPosition(position);
    for (ColourPanel* panel : panels) panel->SetColor(panel->GetColor());
    form->lblVordergrund->SetFontColor(form->lblVordergrund->FontColor());
  };
  const int calls = handlerCalls;

  for (ChannelEdit* edit : edits) {
    SCOPED_TRACE(edit->objectName().toStdString());
    for (const auto& [start, length] : {std::pair{1, 2}, std::pair{0, 0}, std::pair{3, 0}}) {
      if (length > 0) {
        edit->setSelection(start, length);
      } else {
        edit->setCursorPosition(start);
      }
      const int caret = edit->cursorPosition();
      const int selectionStart = edit->selectionStart();
      const QString selected = edit->selectedText();
      edit->SetText(edit->Text());
      EXPECT_EQ(edit->cursorPosition(), caret);
      EXPECT_EQ(edit->selectionStart(), selectionStart);
      EXPECT_EQ(edit->selectedText(), selected);
    }
  }

  QTest::qWait(50);
  PaintCounter counter;
  setEveryValueAgain();
  QTest::qWait(50);
  for (QWidget* w : form->Content()->findChildren<QWidget*>())
    EXPECT_EQ(counter.painted[w->objectName()], 0) << w->objectName().toStdString();

  EXPECT_EQ(handlerCalls, calls);
  for (const auto& b : kBars) EXPECT_EQ(b.bar->value(), b.positions[0]);
}

TEST_F(WindowTest, GroupBoxesAreEtchedFramesBrokenByTheirCaption) {
  ShowActive();
  QGroupBox* group = form->groupHintergrund;
  const QFontMetrics metrics(group->font());
  const int lineY = metrics.height() / 2;
  const QColor dark(group->palette().color(QPalette::Dark).rgb());
  const QColor light(group->palette().color(QPalette::Light).rgb());
  EXPECT_EQ(PixelOf(group, {3, lineY}), dark);
  EXPECT_EQ(PixelOf(group, {3, lineY + 1}), light);
  EXPECT_EQ(PixelOf(group, {0, 100}), dark);
  EXPECT_EQ(PixelOf(group, {group->width() - 1, 100}), light);
  // The caption starts 8 pixels in and breaks the line.
  int gap = 0;
  for (int x = 8; x < 8 + metrics.horizontalAdvance(group->title()); ++x)
    if (PixelOf(group, {x, lineY}) != dark) ++gap;
  EXPECT_GT(gap, metrics.horizontalAdvance(group->title()) / 2);
  const QImage caption = form->grab(QRect(group->mapTo(form.get(), QPoint(0, 0)),
                                          QSize(8, metrics.height())))
                             .toImage();
  for (int x = 0; x < 6; ++x)
    EXPECT_NE(QColor(caption.pixel(x, lineY - 2)), QColor(group->palette().color(QPalette::WindowText).rgb()))
        << "nothing of the caption left of 8 pixels, x " << x;

  // The caption itself: the title in the group's font, drawn by hand 8 pixels
  // in on the group's background, is what the window shows there.
  QImage expected(metrics.horizontalAdvance(group->title()), metrics.height(),
                  QImage::Format_RGB32);
  expected.fill(PixelOf(group, {group->width() / 2, 1}));
  {
    QPainter painter(&expected);
    painter.setFont(group->font());
    painter.setPen(group->palette().color(QPalette::WindowText));
    painter.drawText(expected.rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     group->title());
  }
  EXPECT_EQ(form->grab(QRect(group->mapTo(form.get(), QPoint(8, 0)), expected.size()))
                .toImage()
                .convertToFormat(QImage::Format_RGB32),
            expected);
}

TEST_F(WindowTest, AFocusedScrollBarMarksItsThumb) {
  ShowActive();
  ASSERT_EQ(FocusName(), "sbRotV");
  const QImage focused = form->sbRotV->grab().toImage();
  const QImage other = form->sbGruenV->grab().toImage();
  EXPECT_NE(focused, other);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(form->sbRotV->grab().toImage(), other) << "the mark goes with the focus";

  // A bar without the focus looks as Qt paints a plain scroll bar in its place:
  // the mark is the focused bar's alone.
  QScrollBar plain(Qt::Vertical, form->sbBlauV->parentWidget());
  plain.setRange(0, 255);
  plain.setPageStep(1);
  plain.setValue(form->sbBlauV->value());
  plain.setGeometry(form->sbBlauV->geometry());
  plain.show();
  // The pixels alone: the channel bars paint every pixel of their own, so
  // their pictures come without an alpha channel, the plain bar's with one.
  const auto pixels = [](QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  EXPECT_EQ(pixels(form->sbBlauV), pixels(&plain));
  EXPECT_NE(pixels(form->sbGruenV), pixels(&plain)) << "sbGruenV has the focus";
}

// After every step of a held thumb and every change from the keys, the
// window shows what it shows once every control has painted anew: a step
// repaints what it changes and leaves nothing stale. Read from what the
// window holds to show (the offscreen screen's picture of it), not from
// a fresh paint of it, which grab() would be.
TEST_F(WindowTest, AfterEveryStepTheWindowShowsWhatAFullRepaintShows) {
  ShowActive();
  const auto shown = [this] {
    QCoreApplication::processEvents();
    return form->screen()->grabWindow(form->winId()).toImage().convertToFormat(
        QImage::Format_RGB32);
  };
  const auto repainted = [&] {
    form->viewport()->update();
    for (QWidget* w : form->findChildren<QWidget*>()) w->update();
    return shown();
  };
  ChannelScrollBar* bar = form->sbRotV;
  const QPoint grip = ScrollBarPart(bar, QStyle::SC_ScrollBarSlider).center();
  QTest::mousePress(bar, Qt::LeftButton, {}, grip);
  const struct {
    const char* what;
    std::function<void()> step;
  } kSteps[] = {
      {"the thumb held", [] {}},
      {"one pixel down", [&] { QTest::mouseMove(bar, grip + QPoint(0, 1)); }},
      {"one more", [&] { QTest::mouseMove(bar, grip + QPoint(0, 2)); }},
      {"far down", [&] { QTest::mouseMove(bar, grip + QPoint(0, 90)); }},
      {"past the end", [&] { QTest::mouseMove(bar, grip + QPoint(0, 400)); }},
      {"back up", [&] { QTest::mouseMove(bar, grip + QPoint(0, 20)); }},
      {"a key on the background's blue", [&] {
         QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(0, 20));
         form->sbBlauH->setFocus();
         QTest::keyClick(form->sbBlauH, Qt::Key_PageUp);
       }},
  };
  // (Not the release itself: Qt repaints only the thumb's own rectangle then,
  // where the held thumb was drawn a row beyond it, the program's bars as any
  // Qt scroll bar.)
  int before = bar->value();
  for (const auto& s : kSteps) {
    s.step();
    const QImage step = shown();
    EXPECT_TRUE(support::SamePixels(step, repainted()))
        << s.what << ", " << bar->objectName().toStdString() << " at " << bar->value();
  }
  EXPECT_NE(bar->value(), before);
}

// The sixteen tab stops in the order Tab walks them, a ring.
constexpr const char* kTabOrder[] = {
    "sbRotV",  "sbGruenV",  "sbBlauV",  "txtRotV",        "txtGruenV",        "txtBlauV",
    "txtVordergrund",        "txtVordergrundHex",
    "sbRotH",  "sbGruenH",  "sbBlauH",  "txtRotH",        "txtGruenH",        "txtBlauH",
    "txtHintergrund",        "txtHintergrundHex"};
constexpr int kStops = std::size(kTabOrder);

const char* NextStop(int i) { return kTabOrder[(i + 1) % kStops]; }
const char* PreviousStop(int i) { return kTabOrder[(i + kStops - 1) % kStops]; }

TEST_F(WindowTest, TabWalksTheSixteenStopsAndWraps) {
  ShowActive();
  EXPECT_EQ(FocusName(), "sbRotV");
  QStringList seen, want;
  for (int i = 0; i < kStops; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    seen << FocusName();
    want << NextStop(i);
  }
  EXPECT_EQ(seen, want);
  seen.clear();
  want.clear();
  for (int i = kStops; i > 0; --i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    seen << FocusName();
    want << PreviousStop(i % kStops);
  }
  EXPECT_EQ(seen, want);
}

// From every stop, Tab goes to the next and Shift+Tab to the previous one;
// with Ctrl or Alt held, Tab stays where it is and changes nothing.
TEST_F(WindowTest, EveryStopHasItsNeighboursInTheTabOrder) {
  ShowActive();
  const int calls = handlerCalls;
  for (int i = 0; i < kStops; ++i) {
    SCOPED_TRACE(kTabOrder[i]);
    QWidget* stop = Named(kTabOrder[i]);
    ASSERT_NE(stop, nullptr);
    const struct {
      Qt::KeyboardModifiers modifiers;
      const char* expected;
    } kKeys[] = {{Qt::NoModifier, NextStop(i)},
                 {Qt::ShiftModifier, PreviousStop(i)},
                 {Qt::ControlModifier, kTabOrder[i]},
                 {Qt::AltModifier, kTabOrder[i]}};
    for (const auto& k : kKeys) {
      SCOPED_TRACE(TabName(k.modifiers));
      stop->setFocus(Qt::OtherFocusReason);
      ASSERT_EQ(FocusName(), kTabOrder[i]);
      QTest::keyClick(stop, Qt::Key_Tab, k.modifiers);
      EXPECT_EQ(FocusName(), k.expected);
    }
  }
  EXPECT_EQ(handlerCalls, calls) << "moving the focus changes no value";
}

// Entering an edit by Tab or Shift+Tab selects its whole text; entering it
// by a click places the caret and selects nothing.
TEST_F(WindowTest, TabIntoAnyEditSelectsItsWholeTextAndAClickSelectsNothing) {
  ShowActive();
  int edits = 0;
  for (int i = 0; i < kStops; ++i) {
    if (!QByteArray(kTabOrder[i]).startsWith("txt")) continue;
    ++edits;
    const struct {
      const char* edit;
      const char* before;  // the stop that Tab comes from
      const char* after;   // the stop that Shift+Tab comes from
    } e{kTabOrder[i], PreviousStop(i), NextStop(i)};
    SCOPED_TRACE(e.edit);
    auto* edit = qobject_cast<QLineEdit*>(Named(e.edit));
    ASSERT_NE(edit, nullptr);
    ASSERT_FALSE(edit->text().isEmpty());
    const struct {
      const char* from;
      Qt::KeyboardModifiers modifiers;
    } kEntries[] = {{e.before, Qt::NoModifier}, {e.after, Qt::ShiftModifier}};
    for (const auto& entry : kEntries) {
      SCOPED_TRACE(TabName(entry.modifiers));
      Named(entry.from)->setFocus(Qt::OtherFocusReason);
      edit->setCursorPosition(1);
      ASSERT_FALSE(edit->hasSelectedText());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, entry.modifiers);
      ASSERT_EQ(FocusName(), e.edit);
      EXPECT_EQ(edit->selectionStart(), 0);
      EXPECT_EQ(edit->selectedText(), edit->text());
    }

    Named(e.after)->setFocus(Qt::OtherFocusReason);
    ASSERT_FALSE(edit->hasSelectedText());
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, edit->height() / 2));
    EXPECT_EQ(FocusName(), e.edit);
    EXPECT_FALSE(edit->hasSelectedText());
  }
  EXPECT_EQ(edits, 10) << "every edit of the window is a stop";
}

TEST_F(WindowTest, ClicksOnSwatchesGroupBoxesAndThePreviewChangeNothing) {
  ShowActive();
  const QStringList before = [&] {
    QStringList texts;
    for (QWidget* w : form->FocusOrder())
      if (auto* e = qobject_cast<QLineEdit*>(w)) texts << e->text();
    return texts;
  }();
  const int calls = handlerCalls;
  for (QWidget* w : {static_cast<QWidget*>(form->pnlRotV), static_cast<QWidget*>(form->pnlHintergrund),
                     static_cast<QWidget*>(form->pnlErgebnis), static_cast<QWidget*>(form->lblVordergrund),
                     static_cast<QWidget*>(form->groupHintergrund)}) {
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(w, Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_EQ(FocusName(), "sbRotV") << w->objectName().toStdString();
  }
  EXPECT_EQ(handlerCalls, calls);
  QStringList after;
  for (QWidget* w : form->FocusOrder())
    if (auto* e = qobject_cast<QLineEdit*>(w)) after << e->text();
  EXPECT_EQ(after, before);
}

TEST_F(WindowTest, ASmallWindowScrollsAFocusedControlIntoViewByTheLeastAmount) {
  ShowActive();
  form->resize(300, 250);
  QTest::qWait(0);
  QScrollBar* horizontal = form->horizontalScrollBar();
  ASSERT_TRUE(horizontal->isVisible());
  EXPECT_EQ(horizontal->value(), 0);
  EXPECT_EQ(horizontal->focusPolicy(), Qt::NoFocus);

  form->sbRotH->setFocus(Qt::TabFocusReason);
  const QRect visible(QPoint(0, 0), form->viewport()->size());
  const QRect bar(form->sbRotH->mapTo(form->viewport(), QPoint(0, 0)), form->sbRotH->size());
  EXPECT_TRUE(visible.contains(bar));
  EXPECT_EQ(bar.right(), visible.right()) << "scrolled no further than needed";

  form->sbRotV->setFocus(Qt::BacktabFocusReason);
  const QRect back(form->sbRotV->mapTo(form->viewport(), QPoint(0, 0)), form->sbRotV->size());
  EXPECT_EQ(back.left(), 0);
}

// Where a control lies in the window's content, from the definition's table.
QRect DesignedInContent(const char* name) {
  for (const auto& c : kDesign) {
    if (std::string(c.name) != name) continue;
    return c.parent ? c.geometry.translated(DesignedInContent(c.parent).topLeft()) : c.geometry;
  }
  ADD_FAILURE() << "no such control in the table: " << name;
  return {};
}

// One axis of the least scroll that shows [low, high] in a view of the given
// extent that starts at offset, within 0..max.
int LeastScroll(int offset, int low, int high, int extent, int max) {
  if (high >= offset + extent) offset = high - extent + 1;
  if (low < offset) offset = low;
  return std::clamp(offset, 0, max);
}

// A window lower and narrower than its content: every Tab and Shift+Tab
// around the ring brings the new stop wholly into view, scrolling each way by
// no more than that; what is already in view does not move.
TEST_F(WindowTest, TabAndShiftTabScrollBothWaysByTheLeastAmount) {
  ShowActive();
  form->resize(300, 215);
  QTest::qWait(0);
  QScrollBar* horizontal = form->horizontalScrollBar();
  QScrollBar* vertical = form->verticalScrollBar();
  ASSERT_TRUE(horizontal->isVisible());
  ASSERT_TRUE(vertical->isVisible());
  const QSize view = form->viewport()->size();
  for (const char* name : kTabOrder) {
    const QRect r = DesignedInContent(name);
    ASSERT_LE(r.width(), view.width()) << name;
    ASSERT_LE(r.height(), view.height()) << name;
  }
  const int maxX = 577 - view.width();
  const int maxY = 393 - view.height();
  ASSERT_EQ(horizontal->maximum(), maxX);
  ASSERT_EQ(vertical->maximum(), maxY);
  ASSERT_EQ(FocusName(), "sbRotV");
  int x = horizontal->value();
  int y = vertical->value();
  ASSERT_EQ(x, 0);

  int down = 0, up = 0, right = 0, left = 0;
  auto step = [&](Qt::KeyboardModifiers modifiers, const char* expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
    SCOPED_TRACE(std::string(TabName(modifiers)) + " to " + expected);
    ASSERT_EQ(FocusName(), expected);
    const QRect r = DesignedInContent(expected);
    const int wantX = LeastScroll(x, r.left(), r.right(), view.width(), maxX);
    const int wantY = LeastScroll(y, r.top(), r.bottom(), view.height(), maxY);
    down += wantY > y;
    up += wantY < y;
    right += wantX > x;
    left += wantX < x;
    EXPECT_EQ(horizontal->value(), wantX);
    EXPECT_EQ(vertical->value(), wantY);
    const QRect shown(Named(expected)->mapTo(form->viewport(), QPoint(0, 0)),
                      Named(expected)->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), view).contains(shown));
    x = horizontal->value();
    y = vertical->value();
  };
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kStops; ++i) step(Qt::NoModifier, NextStop(i));
  for (int round = 0; round < 2; ++round)
    for (int i = kStops; i > 0; --i) step(Qt::ShiftModifier, PreviousStop(i % kStops));
  // The walk has scrolled each way, so the case proves what it says.
  EXPECT_GT(down, 0);
  EXPECT_GT(up, 0);
  EXPECT_GT(right, 0);
  EXPECT_GT(left, 0);
}

TEST_F(WindowTest, GrowingTheWindowMovesNothingAndShowsButtonFace) {
  // A desktop palette whose window colour is not its button face.
  const QColor buttonFace(200, 180, 160);
  QPalette palette = form->palette();
  palette.setColor(QPalette::Window, QColor(90, 90, 90));
  palette.setColor(QPalette::Button, buttonFace);
  form->setPalette(palette);
  ShowActive();
  std::vector<QPoint> before;
  for (QWidget* w : form->FocusOrder()) before.push_back(w->mapTo(form.get(), QPoint(0, 0)));
  form->resize(1000, 800);
  QTest::qWait(0);
  std::vector<QPoint> after;
  for (QWidget* w : form->FocusOrder()) after.push_back(w->mapTo(form.get(), QPoint(0, 0)));
  EXPECT_EQ(after, before);
  EXPECT_FALSE(form->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(form->verticalScrollBar()->isVisible());
  const QImage image = form->grab().toImage();
  EXPECT_EQ(QColor(image.pixel(900, 700)), buttonFace);
  EXPECT_EQ(QColor(image.pixel(590, 100)), buttonFace);
}

// On a screen of 120 pixels per inch the window font grows, and with its text
// height every control, edge for edge, while the window keeps its size.
TEST(WindowScaling, AnotherResolutionScalesTheLayoutByTheTextHeight) {
  TformQuelbrin form;
  form.ApplyDefinition(120);
  EXPECT_EQ(form.font().pixelSize(), 14);  // 11 * 120 / 96, rounded
  EXPECT_EQ(QFontInfo(form.font()).pixelSize(), 14);
  const int t = QFontMetrics(form.font()).height();
  ASSERT_GT(t, 13);
  const auto scaled = [t](int edge) { return static_cast<int>(std::lround(edge * t / 13.0)); };

  EXPECT_EQ(form.Content()->size(), QSize(scaled(577), scaled(393)));
  EXPECT_EQ(form.groupHintergrund->x(), scaled(288));
  EXPECT_EQ(form.pnlErgebnis->geometry().bottom() + 1, scaled(393));
  // Edges that met still meet.
  EXPECT_EQ(form.txtRotV->geometry().right(), form.sbRotV->geometry().right());
  EXPECT_EQ(form.pnlErgebnis->y(), form.groupVordergrund->geometry().bottom());
  EXPECT_EQ(form.pnlRotV->geometry().right(), form.sbRotV->x());
  // Edits keep the height their font gives them; the label's font grows too.
  EXPECT_EQ(form.txtRotV->height(), t + 8);
  EXPECT_EQ(form.lblVordergrund->font().pixelSize(), scaled(64));
  EXPECT_EQ(QFontInfo(form.lblVordergrund->font()).pixelSize(), scaled(64));
  EXPECT_EQ(form.lblVordergrund->pos(), QPoint(scaled(88), scaled(32)));
  EXPECT_EQ(form.size(), QSize(589, 433));
  // Every control edge for edge: an edge at x in the design stands at
  // scaled(x), so edges that met still meet; an edit is as high as its text
  // and border.
  for (const auto& c : kDesign) {
    SCOPED_TRACE(c.name);
    const QRect& d = c.geometry;
    const QWidget* w = form.findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(w, nullptr);
    const int bottom = QByteArray(c.name).startsWith("txt") ? scaled(d.top()) + t + 8
                                                             : scaled(d.top() + d.height());
    EXPECT_EQ(w->geometry(), QRect(QPoint(scaled(d.left()), scaled(d.top())),
                                   QPoint(scaled(d.left() + d.width()) - 1, bottom - 1)));
  }
}

}  // namespace
}  // namespace QuelbrinUnit
