#include "app/accessible_edit.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <vector>

#include "app/qt_controls.h"

namespace QuelbrinUnit {

namespace {

// Qt's offset for "where the caret is".
constexpr int kCaretOffset = -2;

// Whether a piece of `kind` goes on through text[i] from text[i - 1].
bool Continues(const QString& text, int i, QAccessible::TextBoundaryType kind) {
  const QChar c = text[i];
  if (c.isLowSurrogate() || c.isMark()) return true;
  if (kind == QAccessible::CharBoundary) return false;
  return c.isSpace() || (c.isLetterOrNumber() && text[i - 1].isLetterOrNumber());
}

// Where the pieces of `kind` start, followed by the text's end: 0, ..., size.
// Every step of the walk moves on by one, so it ends whatever the text.
std::vector<int> PieceBounds(const QString& text, QAccessible::TextBoundaryType kind) {
  const int size = static_cast<int>(text.size());
  std::vector<int> bounds{0};
  if (size == 0) return bounds;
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
    addControllingSignal(QStringLiteral("textChanged(QString)"));
    addControllingSignal(QStringLiteral("returnPressed()"));
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description && notice_) return *notice_;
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
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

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
  int characterCount() const override { return static_cast<int>(Edit()->text().size()); }

  // The character's box on the screen, measured from the caret, which Qt
  // places with the text's scrolling and margins.
  QRect characterRect(int offset) const override {
    const QString all = Edit()->text();
    if (offset < 0 || offset >= all.size()) return QRect();
    const QFontMetrics metrics(Edit()->font());
    const QRect caret = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int x = caret.center().x() + metrics.horizontalAdvance(all.left(offset)) -
                  metrics.horizontalAdvance(all.left(Edit()->cursorPosition()));
    const QRect box(x, caret.top(), metrics.horizontalAdvance(all.mid(offset, 1)),
                    metrics.height());
    return QRect(Edit()->mapToGlobal(box.topLeft()), box.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
  }
  void scrollToSubstring(int startIndex, int endIndex) override {
    Edit()->setCursorPosition(endIndex);
    Edit()->setCursorPosition(startIndex);
  }
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return QString();
  }

  // A text that stands in for the description while the edit has the focus.
  void SetNotice(std::optional<QString> notice) { notice_ = std::move(notice); }
  bool HasNotice() const { return notice_.has_value(); }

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
  QLineEdit* Edit() const { return static_cast<QLineEdit*>(object()); }

  QString Answer(PieceWhere where, int offset, QAccessible::TextBoundaryType kind,
                 int* startOffset, int* endOffset) const {
    if (offset == kCaretOffset) offset = cursorPosition();
    TextPiece piece = PieceOfText(Edit()->text(), kind, where, offset);
    *startOffset = piece.start;
    *endOffset = piece.end;
    return piece.text;
  }

  std::optional<QString> notice_;
};

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
void TellDescription(QLineEdit* edit, std::optional<QString> notice) {
  auto* accessible = dynamic_cast<AccessibleEdit*>(QAccessible::queryAccessibleInterface(edit));
  if (accessible == nullptr || (!notice && !accessible->HasNotice())) return;
  accessible->SetNotice(std::move(notice));
  QAccessibleEvent changed(edit, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&changed);
}
#endif

}  // namespace

TextPiece PieceOfText(const QString& text, QAccessible::TextBoundaryType kind, PieceWhere where,
                      int offset) {
  const int size = static_cast<int>(text.size());
  if (offset < 0 || offset > size) return {};
  const std::vector<int> bounds = PieceBounds(text, kind);
  const int pieces = static_cast<int>(bounds.size()) - 1;
  int at = 0;
  if (offset < size)
    at = static_cast<int>(std::upper_bound(bounds.begin(), bounds.end(), offset) -
                          bounds.begin()) - 1;
  else
    at = kind == QAccessible::CharBoundary ? pieces : std::max(pieces - 1, 0);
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
  TellDescription(edit, edit->text());
#endif
}

void EndAnnouncement(QLineEdit* edit) {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
  // Qt tells of the focus that comes after the focus that leaves: once that
  // is told, the change of the description is of an edit the screen reader
  // has left.
  QTimer::singleShot(0, edit, [edit] { TellDescription(edit, std::nullopt); });
#else
  Q_UNUSED(edit);
#endif
}

QAccessibleInterface* AccessibleEditFactory(const QString&, QObject* object) {
  if (auto* edit = dynamic_cast<ChannelEdit*>(object)) return new AccessibleEdit(edit);
  return nullptr;
}

}  // namespace QuelbrinUnit
