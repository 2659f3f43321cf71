// The text queries that a screen reader makes of the window's edits on every
// caret move: the character, word, sentence, line and paragraph at, before
// and after every offset, the ends and offsets outside the text included.
// Each edit's text is split into its pieces by hand below; the expected
// answers follow from those pieces alone.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "app/accessible_edit.h"
#include "app/quelbrin_unit.h"

namespace QuelbrinUnit {
namespace {

using Pieces = std::vector<QString>;

struct Expected {
  int start, end;
  QString text;
};

const QAccessible::TextBoundaryType kWholeKinds[] = {
    QAccessible::SentenceBoundary, QAccessible::LineBoundary, QAccessible::ParagraphBoundary,
    QAccessible::NoBoundary};

std::string KindName(QAccessible::TextBoundaryType kind) {
  switch (kind) {
    case QAccessible::CharBoundary: return "char";
    case QAccessible::WordBoundary: return "word";
    case QAccessible::SentenceBoundary: return "sentence";
    case QAccessible::LineBoundary: return "line";
    case QAccessible::ParagraphBoundary: return "paragraph";
    case QAccessible::NoBoundary: return "none";
  }
  return "?";
}

std::string WhereName(PieceWhere where) {
  return where == PieceWhere::At ? "at" : where == PieceWhere::Before ? "before" : "after";
}

// The answer for `offset` from the pieces of one kind, which tile the text.
// At the end of the text the answer is the last piece, except for characters,
// which have none there.
Expected FromPieces(const Pieces& pieces, bool characters, PieceWhere where, int offset) {
  QString text;
  std::vector<int> starts;
  for (const QString& p : pieces) {
    starts.push_back(static_cast<int>(text.size()));
    text += p;
  }
  const int size = static_cast<int>(text.size());
  const int count = static_cast<int>(pieces.size());
  if (offset < 0 || offset > size) return {-1, -1, QString()};
  int at = count;  // none: the end of a text for characters, or no text
  for (int i = 0; i < count; ++i) {
    const int end = i + 1 < count ? starts[i + 1] : size;
    if (starts[i] <= offset && offset < end) at = i;
  }
  if (offset == size && !characters && count > 0) at = count - 1;
  const int wanted = where == PieceWhere::At ? at : where == PieceWhere::Before ? at - 1 : at + 1;
  if (wanted < 0) return {0, 0, QString()};
  if (wanted >= count) return {size, size, QString()};
  const QString& piece = pieces[wanted];
  return {starts[wanted], starts[wanted] + static_cast<int>(piece.size()), piece};
}

// The characters of a text of one code unit each.
Pieces Characters(const QString& text) {
  Pieces pieces;
  for (QChar c : text) pieces.push_back(QString(c));
  return pieces;
}

// Asks every kind of piece at, before and after every offset from -2 past
// the start to 2 past the end, and compares with the pieces' answer.
void ExpectEveryQuery(QAccessibleTextInterface* text, const char* whole, const Pieces& words) {
  const QString all = QString::fromUtf8(whole);
  ASSERT_EQ(text->text(0, text->characterCount()), all);
  const int size = static_cast<int>(all.size());
  const Pieces chars = Characters(all);
  const Pieces one = size > 0 ? Pieces{all} : Pieces{};
  struct KindPieces {
    QAccessible::TextBoundaryType kind;
    const Pieces* pieces;
  };
  std::vector<KindPieces> kinds = {{QAccessible::CharBoundary, &chars},
                                   {QAccessible::WordBoundary, &words}};
  for (QAccessible::TextBoundaryType kind : kWholeKinds) kinds.push_back({kind, &one});
  for (const KindPieces& k : kinds) {
    for (PieceWhere where : {PieceWhere::At, PieceWhere::Before, PieceWhere::After}) {
      // -2 is Qt's offset for the caret; -3 lies before it.
      for (int offset = -3; offset <= size + 2; ++offset) {
        if (offset == -2) continue;
        SCOPED_TRACE(std::string(whole) + ": " + KindName(k.kind) + " " + WhereName(where) +
                     " " + std::to_string(offset));
        const Expected want =
            FromPieces(*k.pieces, k.kind == QAccessible::CharBoundary, where, offset);
        int start = -7, end = -7;
        QString got;
        switch (where) {
          case PieceWhere::At: got = text->textAtOffset(offset, k.kind, &start, &end); break;
          case PieceWhere::Before: got = text->textBeforeOffset(offset, k.kind, &start, &end); break;
          case PieceWhere::After: got = text->textAfterOffset(offset, k.kind, &start, &end); break;
        }
        EXPECT_EQ(got.toStdString(), want.text.toStdString());
        EXPECT_EQ(start, want.start);
        EXPECT_EQ(end, want.end);
      }
    }
  }
}

class AccessibleEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.ApplyDefinition(96);
    form.RaiseCreate();
  }
  static QAccessibleInterface* Of(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

  TformQuelbrin form;
};

TEST_F(AccessibleEditTest, EveryEditAnswersEveryPieceAtEveryOffset) {
  form.sbRotV->SetPosition(30);
  form.sbGruenH->SetPosition(5);
  const struct {
    ChannelEdit* edit;
    const char* text;
    Pieces words;
  } kEdits[] = {
      {form.txtRotV, "30", {"30"}},
      {form.txtGruenV, "0", {"0"}},
      {form.txtBlauV, "0", {"0"}},
      {form.txtVordergrund, "rgb(30,0,0);", {"rgb", "(", "30", ",", "0", ",", "0", ")", ";"}},
      {form.txtVordergrundHex, "#1E0000;", {"#", "1E0000", ";"}},
      {form.txtRotH, "255", {"255"}},
      {form.txtGruenH, "5", {"5"}},
      {form.txtBlauH, "255", {"255"}},
      {form.txtHintergrund, "rgb(255,5,255);",
       {"rgb", "(", "255", ",", "5", ",", "255", ")", ";"}},
      {form.txtHintergrundHex, "#FF05FF;", {"#", "FF05FF", ";"}},
  };
  for (const auto& e : kEdits) {
    SCOPED_TRACE(e.edit->objectName().toStdString());
    QAccessibleTextInterface* text = Of(e.edit)->textInterface();
    ASSERT_NE(text, nullptr);
    ExpectEveryQuery(text, e.text, e.words);
  }
}

// Texts that a user may paste before the program rewrites them: spaces,
// marks and characters outside the basic plane stay with their piece.
TEST_F(AccessibleEditTest, PastedTextsSplitIntoTheirPieces) {
  const struct {
    const char* text;
    Pieces words;
  } kTexts[] = {
      {"", {}},
      {"$1F", {"$", "1F"}},
      {"  12  , 3", {"  ", "12  ", ", ", "3"}},
      {"a.b", {"a", ".", "b"}},
  };
  QAccessibleTextInterface* text = Of(form.txtBlauV)->textInterface();
  ASSERT_NE(text, nullptr);
  for (const auto& t : kTexts) {
    form.txtBlauV->blockSignals(true);  // the text as pasted, before the refresh
    form.txtBlauV->setText(QString::fromUtf8(t.text));
    form.txtBlauV->blockSignals(false);
    ExpectEveryQuery(text, t.text, t.words);
  }
  // A character outside the basic plane is two code units and one piece; a
  // mark stays with the letter before it.
  const QString wide = QString::fromUtf8("1\xF0\x9F\x98\x80" "e\xCC\x81");
  const auto kChar = QAccessible::CharBoundary;
  EXPECT_EQ(PieceOfText(wide, kChar, PieceWhere::At, 1), (TextPiece{1, 3, wide.mid(1, 2)}));
  EXPECT_EQ(PieceOfText(wide, kChar, PieceWhere::At, 2), (TextPiece{1, 3, wide.mid(1, 2)}));
  EXPECT_EQ(PieceOfText(wide, kChar, PieceWhere::After, 1), (TextPiece{3, 5, wide.mid(3, 2)}));
  EXPECT_EQ(PieceOfText(wide, kChar, PieceWhere::Before, 3), (TextPiece{1, 3, wide.mid(1, 2)}));
  EXPECT_EQ(PieceOfText(wide, QAccessible::WordBoundary, PieceWhere::At, 4),
            (TextPiece{3, 5, wide.mid(3, 2)}));
}

// The rest of what the edit tells and lets a screen reader do, as Qt's own
// accessible edit does: the caret, the selection, and edits that run the
// program's refresh like typing does.
TEST_F(AccessibleEditTest, CaretSelectionAndEditingGoThroughTheEdit) {
  QAccessibleInterface* a = Of(form.txtRotH);
  QAccessibleTextInterface* text = a->textInterface();
  QAccessibleEditableTextInterface* editable = a->editableTextInterface();
  ASSERT_NE(text, nullptr);
  ASSERT_NE(editable, nullptr);
  EXPECT_EQ(a->role(), QAccessible::EditableText);
  EXPECT_TRUE(a->state().editable);
  EXPECT_TRUE(a->state().selectableText);
  EXPECT_FALSE(a->state().readOnly);

  EXPECT_EQ(text->characterCount(), 3);
  text->setSelection(0, 1, 3);
  EXPECT_EQ(form.txtRotH->selectedText(), "55");
  int start = -1, end = -1;
  EXPECT_EQ(text->selectionCount(), 1);
  text->selection(0, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(1, 3));
  text->removeSelection(0);
  EXPECT_EQ(text->selectionCount(), 0);
  text->setCursorPosition(2);
  EXPECT_EQ(form.txtRotH->cursorPosition(), 2);
  EXPECT_EQ(text->cursorPosition(), 2);
  // -2 stands for the caret.
  EXPECT_EQ(text->textAtOffset(-2, QAccessible::CharBoundary, &start, &end), "5");
  EXPECT_EQ(std::pair(start, end), std::pair(2, 3));

  editable->replaceText(0, 3, "17");
  EXPECT_EQ(form.sbRotH->value(), 17) << "an edit through the interface runs the refresh";
  EXPECT_EQ(a->text(QAccessible::Value), "17");
  editable->insertText(2, "9");  // 179
  EXPECT_EQ(form.sbRotH->value(), 179);
  editable->insertText(3, "9");  // 1799: over the range, refused
  EXPECT_EQ(form.txtRotH->text(), "179");
  editable->deleteText(0, 1);
  EXPECT_EQ(form.sbRotH->value(), 79);
  a->setText(QAccessible::Value, "$1F");
  EXPECT_EQ(form.sbRotH->value(), 31);
  EXPECT_EQ(form.txtRotH->text(), "31");
}

// Before Qt 6.8 an edit tells a screen reader what it holds now through a
// notification beside it, named by that text; from 6.8 on it is an
// announcement, which Qt sends only to a screen reader on the bus:
// display.orca hears both there.
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
class AnnouncementTest : public AccessibleEditTest {
 protected:
  void SetUp() override {
    AccessibleEditTest::SetUp();
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  // The colours at the start of every case.
  void Reset() {
    for (ChannelScrollBar* bar : {form.sbRotV, form.sbGruenV, form.sbBlauV})
      bar->SetPosition(0);
    for (ChannelScrollBar* bar : {form.sbRotH, form.sbGruenH, form.sbBlauH})
      bar->SetPosition(255);
  }
  // The last notice of every edit that has told one.
  std::map<std::string, std::string> Notices() const {
    std::map<std::string, std::string> told;
    for (ChannelEdit* edit : form.findChildren<ChannelEdit*>()) {
      if (QAccessibleInterface* notice = NoticeOf(edit)) {
        EXPECT_EQ(notice->role(), QAccessible::Notification);
        EXPECT_EQ(notice->parent(), Of(edit));
        EXPECT_EQ(Of(edit)->indexOfChild(notice), -1) << "not among the edit's children";
        told[edit->objectName().toStdString()] = notice->text(QAccessible::Name).toStdString();
      }
    }
    return told;
  }
};

// Typed or pasted texts that the program keeps, refuses or writes anew; only
// a text that is not what the user made it is told, as the edit now holds
// it. The cases run in turn, and each edit's first case tells nothing where
// one is meant to tell nothing.
TEST_F(AnnouncementTest, AnEditTellsWhatItHoldsWhenTheProgramWroteOverTheUsersText) {
  const struct {
    const char* edit;
    const char* typed;   // typed over the whole text, key by key
    const char* pasted;  // then pasted where the caret is
    const char* holds;
    const char* told;  // nullptr: nothing
  } kCases[] = {
      {"txtRotV", "25", "", "25", nullptr},
      {"txtRotV", "300", "", "30", "30"},
      {"txtRotV", "\b", "", "0", "0"},
      {"txtRotV", "x", "", "0", "0"},
      {"txtRotV", "$", "", "0", "0"},
      {"txtRotV", "", "$1F", "31", "31"},
      {"txtRotV", "0", "7", "7", "7"},
      {"txtGruenH", "1", "2", "12", nullptr},
      {"txtBlauH", "2", "56", "2", "2"},
      // The notations are there to be copied: the program writes them anew
      // from the channels.
      {"txtVordergrundHex", "", "#00000A;", "#000000;", "#000000;"},
      {"txtHintergrund", "", "rgb(1,2,3);", "rgb(255,255,255);", "rgb(255,255,255);"},
      {"txtHintergrund", "r", "", "rgb(255,255,255);", "rgb(255,255,255);"},
  };
  std::map<std::string, std::string> told;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.edit) + " typed " + c.typed + " pasted " + c.pasted);
    auto* edit = form.findChild<ChannelEdit*>(c.edit);
    ASSERT_NE(edit, nullptr);
    Reset();
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    for (const char* k = c.typed; *k != '\0'; ++k) {
      if (*k == '\b')
        QTest::keyClick(edit, Qt::Key_Backspace);
      else
        QTest::keyClick(edit, *k);
    }
    if (*c.pasted != '\0') edit->insert(QString::fromLatin1(c.pasted));  // as a paste does
    EXPECT_EQ(edit->text().toStdString(), c.holds);
    if (c.told) told[c.edit] = c.told;
    EXPECT_EQ(Notices(), told);
  }
}

TEST_F(AnnouncementTest, TextsThatTheProgramSetsAreNotTold) {
  form.txtRotV->setFocus(Qt::TabFocusReason);
  form.sbRotV->SetPosition(99);  // as a screen reader's value change would
  form.sbBlauH->SetPosition(3);
  Of(form.txtGruenV)->editableTextInterface()->replaceText(0, 1, "12");
  EXPECT_EQ(form.txtRotV->text(), "99");
  EXPECT_EQ(form.txtGruenV->text(), "12");
  EXPECT_EQ(Notices(), (std::map<std::string, std::string>{}));
}
#endif

}  // namespace
}  // namespace QuelbrinUnit
