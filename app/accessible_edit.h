#pragma once

// What a screen reader learns of an edit. Qt's own accessible line edit
// loops for ever on some text queries (the word at the start of "#1E0000;",
// the sentence at the end of "rgb(30,0,0);"), and a screen reader asks them
// on every caret move; the program's edits answer them here instead, with
// pieces of text that fit what the edits hold. Everything else (name,
// description, role, states, value, selection, caret, editing) answers as
// Qt's own does.

#include <QAccessible>
#include <QLineEdit>
#include <QString>

namespace QuelbrinUnit {

// A piece of an edit's text: the offsets it runs from and up to, and its
// text. An empty piece lies at one offset; an offset outside the text gives
// the empty piece at -1.
struct TextPiece {
  int start = -1;
  int end = -1;
  QString text;
  bool operator==(const TextPiece&) const = default;
};

enum class PieceWhere { At, Before, After };

// The pieces of `text` tile it: a character is one (a surrogate pair or a
// character with its marks stays whole); a word is a run of letters and
// digits, every other character a piece of its own, and spaces belong to the
// piece before them; an edit holds one value on one line, so its sentence,
// line and paragraph are the whole text. The piece at the text's end is the
// last one, except for characters, where it is the empty piece at the end.
// Before and after are the pieces next to the one at `offset`; where there is
// none, the empty piece at the start or the end.
TextPiece PieceOfText(const QString& text, QAccessible::TextBoundaryType kind, PieceWhere where,
                      int offset);

// Tells a screen reader what `edit` holds now, with the focus left where it
// is: for a text that the program wrote over what the user typed or pasted.
// Qt 6.8 has an announcement for it. Before, a notification object beside
// the edit, named by that text, is shown: screen readers speak a
// notification as it shows (Orca 43 does).
void AnnounceText(QLineEdit* edit);
// The notification that AnnounceText shows for `edit` before Qt 6.8, with
// the last text told; nullptr until the first.
QAccessibleInterface* NoticeOf(QLineEdit* edit);

// The accessible interface of one of the program's edits, for Qt's
// accessibility factory.
QAccessibleInterface* NewAccessibleEdit(QLineEdit* edit);

}  // namespace QuelbrinUnit
