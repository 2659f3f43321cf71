/*
 * Answers a screen reader's questions about a line edit and tells it when the program has written
 * the text itself. Queries for the text before, at or after an offset go through Answer to
 * PieceOfText, which cuts the current text afresh with PieceBounds and picks one piece.
 * AccessibleEdit keeps no copy of the text, so there is none to go stale; its only own state is
 * the id of an EditNotice, used before Qt 6.8. There AnnounceText names the notice first and then
 * raises its show event, and it works only for edits whose interface NewAccessibleEdit made.
 */
#include "app/accessible_edit.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>
#include <vector>

namespace QuelbrinUnit {

namespace {

// Qt's offset for "where the caret is".
constexpr int kCaretOffset = -2;

// Whether a piece of `kind` goes on through text[i] from text[i - 1].
bool Continues(const QString& text, int i, QAccessible::TextBoundaryType kind) {
  const QChar c = text[i];
  // Tested before the kind, so that no cut of either kind falls inside a surrogate pair or between
  // a character and its marks.
  if (c.isLowSurrogate() || c.isMark()) return true;
  if (kind == QAccessible::CharBoundary) return false;
  // Looks one place back, so i must be at least 1; PieceBounds starts its loop there.
  return c.isSpace() || (c.isLetterOrNumber() && text[i - 1].isLetterOrNumber());
}

// Where the pieces of `kind` start, followed by the text's end: 0, ..., size.
// Every step of the walk moves on by one, so it ends whatever the text.
std::vector<int> PieceBounds(const QString& text, QAccessible::TextBoundaryType kind) {
  const int size = static_cast<int>(text.size());
  std::vector<int> bounds{0};
  // Empty text has one bound and so no pieces; adding the size as well would make {0, 0}, which
  // counts as a piece.
  if (size == 0) return bounds;
  // The words of "rgb(30, 0)" give 0, 3, 4, 6, 8, 9 and then the end, 10: the space at 7 stays
  // with the comma at 6. Other kinds skip the loop and keep the whole text as one piece.
  if (kind == QAccessible::CharBoundary || kind == QAccessible::WordBoundary)
    for (int i = 1; i < size; ++i)
      if (!Continues(text, i, kind)) bounds.push_back(i);
  bounds.push_back(size);
  return bounds;
}

class AccessibleEdit final : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
 public:
  explicit AccessibleEdit(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {
    // Qt looks these signals up by signature, so the strings must match those of QLineEdit.
    addControllingSignal(QStringLiteral("textChanged(QString)"));
    addControllingSignal(QStringLiteral("returnPressed()"));
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value && !Edit()->text().isEmpty()) return Edit()->text();
    return QAccessibleWidget::text(t);
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value)
      Edit()->setText(text);
    else
      QAccessibleWidget::setText(t, text);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (Edit()->isReadOnly())
      s.readOnly = true;
    else
      s.editable = true;
    s.selectableText = true;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    // Each base lies at its own address within the object, so the cast to the right base must come
    // before the pointer turns into void*.
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  // An edit has at most one selection, index 0. The end is the start plus the selected length:
  // "30" selected in "rgb(30, 0)" gives 4 and 6.
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0) return;
    *startOffset = Edit()->selectionStart();
    *endOffset = *startOffset + static_cast<int>(Edit()->selectedText().size());
  }
  int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
  void addSelection(int startOffset, int endOffset) override {
    setSelection(0, startOffset, endOffset);
  }
  void removeSelection(int selectionIndex) override {
    if (selectionIndex == 0) Edit()->deselect();
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    // QLineEdit takes a length where the interface gives an end: 4 to 6 becomes start 4, length 2.
    if (selectionIndex == 0) Edit()->setSelection(startOffset, endOffset - startOffset);
  }

  int cursorPosition() const override { return Edit()->cursorPosition(); }
  void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }

  QString text(int startOffset, int endOffset) const override {
    if (startOffset > endOffset) return QString();
    return Edit()->text().mid(startOffset, endOffset - startOffset);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType kind, int* startOffset,
                           int* endOffset) const override {
    return Answer(PieceWhere::Before, offset, kind, startOffset, endOffset);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType kind, int* startOffset,
                          int* endOffset) const override {
    return Answer(PieceWhere::After, offset, kind, startOffset, endOffset);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType kind, int* startOffset,
                       int* endOffset) const override {
    return Answer(PieceWhere::At, offset, kind, startOffset, endOffset);
  }
  // Counts UTF-16 units, as all offsets here do, so a surrogate pair counts as two although
  // CharBoundary treats it as one piece.
  int characterCount() const override { return static_cast<int>(Edit()->text().size()); }

  // The character's box on the screen, measured from the caret, which Qt
  // places with the text's scrolling and margins. Qt lays the whole line
  // out in fractions of a pixel and rounds the caret's place: a character
  // starts where the text before it ends, kerned with the character itself
  // ("rg" sits closer than "r" alone is wide), rounded as the caret is, so
  // the boxes tile the text and stay put wherever the caret is.
  QRect characterRect(int offset) const override {
    const QString all = Edit()->text();
    const int size = static_cast<int>(all.size());
    // The text's end is a valid caret position but holds no character, so it has no box.
    if (offset < 0 || offset >= size) return QRect();
    const QFontMetricsF metrics(Edit()->font());
    const auto startOf = [&](int i) {
      if (i >= size) return qRound(metrics.horizontalAdvance(all));
      return qRound(metrics.horizontalAdvance(all.left(i + 1)) -
                    metrics.horizontalAdvance(all.mid(i, 1)));
    };
    const QRect caret = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // Works back from the caret to where offset 0 would lie. With the caret's centre at x = 50 and
    // 21 pixels of text before it, the origin is 29, and a character that starts 7 pixels in has
    // its left edge at 36. The origin may be negative when the text is scrolled.
    const int origin = caret.center().x() - startOf(Edit()->cursorPosition());
    const int left = origin + startOf(offset);
    const QRect box(left, caret.top(), origin + startOf(offset + 1) - left,
                    QFontMetrics(Edit()->font()).height());
    return QRect(Edit()->mapToGlobal(box.topLeft()), box.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
  }
  // The edit scrolls to follow its caret, so the caret has to move; the start is set last, and the
  // caret stays there.
  void scrollToSubstring(int startIndex, int endIndex) override {
    Edit()->setCursorPosition(endIndex);
    Edit()->setCursorPosition(startIndex);
  }
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return QString();
  }

  // Qt's registry holds the notice, so it must be taken out by its id here; nothing in this step
  // needs the edit itself.
  ~AccessibleEdit() override {
    if (noticeId_ != 0) QAccessible::deleteAccessibleInterface(noticeId_);
  }

  // The edit's notification, made at the first notice and kept with the
  // edit's interface.
  QAccessibleInterface* Notice(const QString& text);
  QAccessibleInterface* NoticeIfAny() const {
    return noticeId_ != 0 ? QAccessible::accessibleInterface(noticeId_) : nullptr;
  }

  // Like insertText and replaceText, this sets the whole text anew, which moves the caret to the
  // end and clears the selection and the undo history.
  void deleteText(int startOffset, int endOffset) override {
    Edit()->setText(Edit()->text().remove(startOffset, endOffset - startOffset));
  }
  void insertText(int offset, const QString& text) override {
    Edit()->setText(Edit()->text().insert(offset, text));
  }
  void replaceText(int startOffset, int endOffset, const QString& text) override {
    Edit()->setText(Edit()->text().replace(startOffset, endOffset - startOffset, text));
  }

 private:
  // The constructor accepts only a QLineEdit, so the cast holds; object() is null once the edit is
  // gone.
  QLineEdit* Edit() const { return static_cast<QLineEdit*>(object()); }

  QString Answer(PieceWhere where, int offset, QAccessible::TextBoundaryType kind,
                 int* startOffset, int* endOffset) const {
    // Must come before PieceOfText, which takes a negative offset as outside the text.
    if (offset == kCaretOffset) offset = cursorPosition();
    TextPiece piece = PieceOfText(Edit()->text(), kind, where, offset);
    *startOffset = piece.start;
    *endOffset = piece.end;
    return piece.text;
  }

  // Zero means no notice yet. From Qt 6.8 on it stays zero, since Notice has no body there and
  // AnnounceText does not call it.
  QAccessible::Id noticeId_ = 0;
};

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// A notification that a screen reader speaks when it shows: its name is what
// the edit holds. It stands beside the edit, not among its children, so it
// is met only when told.
class EditNotice final : public QAccessibleInterface {
 public:
  explicit EditNotice(QLineEdit* edit) : edit_(edit) {}

  void SetText(const QString& text) { text_ = text; }

  // The notice can be asked after its edit has gone; the QPointer then reads as null, and rect and
  // window answer empty too.
  bool isValid() const override { return !edit_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return edit_ ? edit_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  // The link goes one way: the notice names the edit's interface as its parent, but that interface
  // does not list it as a child.
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(edit_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? text_ : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    return edit_ ? QRect(edit_->mapToGlobal(QPoint(0, 0)), edit_->size()) : QRect();
  }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override { return {}; }

 private:
  QPointer<QLineEdit> edit_;
  QString text_;
};

// The first call registers the notice, which hands its ownership to Qt; later calls find the same
// object by its id and only rename it.
QAccessibleInterface* AccessibleEdit::Notice(const QString& text) {
  if (noticeId_ == 0)
    noticeId_ = QAccessible::registerAccessibleInterface(new EditNotice(Edit()));
  auto* notice = static_cast<EditNotice*>(QAccessible::accessibleInterface(noticeId_));
  notice->SetText(text);
  return notice;
}
#endif

}  // namespace

TextPiece PieceOfText(const QString& text, QAccessible::TextBoundaryType kind, PieceWhere where,
                      int offset) {
  const int size = static_cast<int>(text.size());
  if (offset < 0 || offset > size) return {};
  const std::vector<int> bounds = PieceBounds(text, kind);
  // Piece n runs from bounds[n] up to bounds[n + 1], so there is one piece fewer than there are
  // bounds.
  const int pieces = static_cast<int>(bounds.size()) - 1;
  int at = 0;
  // The first bound above the offset ends its piece. For words in "rgb(30, 0)", offset 5 finds the
  // bound 6 at index 3, so the piece is number 2, "30". An offset below the size always finds one,
  // as the last bound is the size.
  if (offset < size)
    at = static_cast<int>(std::upper_bound(bounds.begin(), bounds.end(), offset) -
                          bounds.begin()) - 1;
  else
    at = kind == QAccessible::CharBoundary ? pieces : std::max(pieces - 1, 0);
  // At the text's end `at` equals `pieces` for characters, so Before gives the last character,
  // while At and After fall through to the empty piece at the end.
  const int wanted = where == PieceWhere::Before ? at - 1 : where == PieceWhere::After ? at + 1 : at;
  if (wanted < 0) return {0, 0, QString()};
  if (wanted >= pieces) return {size, size, QString()};
  const int start = bounds[wanted], end = bounds[wanted + 1];
  return {start, end, text.mid(start, end - start)};
}

void AnnounceText(QLineEdit* edit) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  QAccessibleAnnouncementEvent announcement(edit, edit->text());
  QAccessible::updateAccessibility(&announcement);
#else
  // An edit whose interface is of another class, or that has none, gives null here and nothing is
  // announced.
  auto* accessible = dynamic_cast<AccessibleEdit*>(QAccessible::queryAccessibleInterface(edit));
  if (accessible == nullptr) return;
  // Notice sets the name while the event is being built, so a reader that reacts to the show finds
  // the new text.
  QAccessibleEvent shown(accessible->Notice(edit->text()), QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
#endif
}

QAccessibleInterface* NoticeOf(QLineEdit* edit) {
  auto* accessible = dynamic_cast<AccessibleEdit*>(QAccessible::queryAccessibleInterface(edit));
  return accessible ? accessible->NoticeIfAny() : nullptr;
}

// The caller owns the result; when an accessibility factory returns it, Qt takes it over.
QAccessibleInterface* NewAccessibleEdit(QLineEdit* edit) { return new AccessibleEdit(edit); }

}  // namespace QuelbrinUnit
