// Thousands of seeded random keys, clicks, drags, wheel turns, context menus,
// pastes and resizes on the real window. After every single event the window
// must be at rest: every swatch, the preview, the label and all ten texts are
// what the six scroll bars give, no handler failure was reported, and the
// focus stands on one of the sixteen tab stops. Where the event left a new
// text in an edit, the channels must also be what that text asks for: the
// text is caught at the edit's change event, before the refresh rewrites it,
// and read by the test's own reading of the acceptance rule; the edit's
// channel must hold that value, or stay where it was when the text is
// refused, and no other channel may move. Text left in a notation edit moves
// no channel at all.
//
// Events go to the widget under the pointer the way Qt's own window does it:
// the topmost child at the point gets the press, and keeps every move and the
// release of that drag; keys go to the focused control. They are sent
// directly and spontaneously, so a seed replays the same events and nothing
// waits for the clock, except for the window taking the activation back after
// a menu.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/quelbrin_unit.h"
#include "tests/support/handler_spy.h"
#include "tests/support/expected_notation.h"
#include "tests/support/follows_scroll_bars.h"
#include "tests/support/shown_form.h"

namespace QuelbrinUnit {
namespace {

constexpr int kEventsPerSeed = 10000;
// How many of the latest events a failure lists.
constexpr std::size_t kHistory = 12;
// The most handler runs one user event may cause: the event of the edit typed
// into, the scroll bar it moves, and the three texts of that channel's group
// (its decimal text, the rgb text, the hex text) written in return.
constexpr int kMostHandlerCallsPerEvent = 5;

// Texts put on the clipboard before a paste: what the acceptance rule takes,
// what it refuses, and what only looks like a channel or a notation.
const char* const kClipboardTexts[] = {
    "0", "7", "255", "256", "300", "-1", "-0", "+5", "+255", "007", "00255", "$1F", "$ff", "$0",
    "$100", "$", "+", "-", "4294967551", "4294967296", "-4294967041", "2147483648",
    "99999999999999999999", " 12", "   3", "12 ", " ", "", "\t5", "5\t", "1\n2", "0x1F", "+$1",
    "1e2", "1.0", "rgb(1,2,3);", "rgb(255,255,255);", "#FFFFFF;", "#0A00FF;", "FF",
    // é, ß12, fullwidth 12, Arabic-Indic 3, 12 and a no-break space, a zero-width space and 5
    "\xC3\xA9", "\xC3\x9F" "12", "\xEF\xBC\x91\xEF\xBC\x92", "\xD9\xA3", "12\xC2\xA0",
    "\xE2\x80\x8B" "5",
};

// Printable keys: what a channel text is made of and what it must refuse.
struct CharKey {
  Qt::Key key;
  const char* text;  // UTF-8
};
const CharKey kCharKeys[] = {
    {Qt::Key_0, "0"}, {Qt::Key_1, "1"}, {Qt::Key_2, "2"}, {Qt::Key_3, "3"}, {Qt::Key_4, "4"},
    {Qt::Key_5, "5"}, {Qt::Key_6, "6"}, {Qt::Key_7, "7"}, {Qt::Key_8, "8"}, {Qt::Key_9, "9"},
    {Qt::Key_0, "0"}, {Qt::Key_1, "1"}, {Qt::Key_2, "2"}, {Qt::Key_5, "5"},
    {Qt::Key_Plus, "+"}, {Qt::Key_Minus, "-"}, {Qt::Key_Dollar, "$"}, {Qt::Key_Space, " "},
    {Qt::Key_A, "a"}, {Qt::Key_B, "B"}, {Qt::Key_C, "c"}, {Qt::Key_D, "D"}, {Qt::Key_E, "e"},
    {Qt::Key_F, "F"}, {Qt::Key_F, "f"}, {Qt::Key_X, "x"}, {Qt::Key_G, "g"}, {Qt::Key_Z, "Z"},
    {Qt::Key_NumberSign, "#"}, {Qt::Key_ParenLeft, "("}, {Qt::Key_Comma, ","},
    {Qt::Key_Semicolon, ";"}, {Qt::Key_Period, "."},
    {Qt::Key_Eacute, "\xC3\xA9"}, {Qt::Key_ssharp, "\xC3\x9F"}, {Qt::Key_Udiaeresis, "\xC3\xBC"},
    {static_cast<Qt::Key>(0x20AC), "\xE2\x82\xAC"},  // €
};

struct NamedKey {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
};
const NamedKey kNavigationKeys[] = {
    {Qt::Key_Up, {}},       {Qt::Key_Down, {}},     {Qt::Key_Left, {}},
    {Qt::Key_Right, {}},    {Qt::Key_PageUp, {}},   {Qt::Key_PageDown, {}},
    {Qt::Key_Home, {}},     {Qt::Key_End, {}},      {Qt::Key_Left, Qt::ShiftModifier},
    {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Home, Qt::ShiftModifier},
    {Qt::Key_End, Qt::ShiftModifier},   {Qt::Key_Left, Qt::ControlModifier},
    {Qt::Key_Right, Qt::ControlModifier},
};
const NamedKey kEditingKeys[] = {
    {Qt::Key_Backspace, {}},
    {Qt::Key_Delete, {}},
    {Qt::Key_A, Qt::ControlModifier},
    {Qt::Key_C, Qt::ControlModifier},
    {Qt::Key_V, Qt::ControlModifier},
    {Qt::Key_X, Qt::ControlModifier},
    {Qt::Key_Z, Qt::ControlModifier},
    {Qt::Key_Y, Qt::ControlModifier},
    {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
    {Qt::Key_Insert, Qt::ShiftModifier},  // paste
    {Qt::Key_Delete, Qt::ShiftModifier},  // cut
    {Qt::Key_Backspace, Qt::ControlModifier},
    {Qt::Key_Return, {}},
    {Qt::Key_Escape, {}},
    {Qt::Key_Tab, Qt::ControlModifier},
};

// The offscreen platform says so every time a menu opens; it is nothing the
// window does.
QtMessageHandler previousMessageHandler = nullptr;
void QuietAboutThePlatform(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith(QLatin1String("This plugin does not support"))) return;
  previousMessageHandler(type, context, text);
}

QString KeyName(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  return QKeySequence(QKeyCombination(modifiers, key)).toString();
}

QString NameOf(const QWidget* w) {
  if (w == nullptr) return QStringLiteral("<none>");
  if (!w->objectName().isEmpty()) return w->objectName();
  return QString::fromLatin1(w->metaObject()->className());
}


struct ColourGroup {
  ChannelScrollBar* red;
  ChannelScrollBar* green;
  ChannelScrollBar* blue;
  ChannelEdit* redText;
  ChannelEdit* greenText;
  ChannelEdit* blueText;
  ChannelEdit* rgbText;
  ChannelEdit* hexText;
};

// Drives one window with one seed and says what went wrong first, if anything.
class Monkey : public QObject {
 public:
  Monkey(TformQuelbrin& form, unsigned seed)
      : form_(form),
        seed_(seed),
        random_(seed),
        spy_(form, [this](colour::Control& sender) {
          if (handlerCalls_ == callsBefore_) FirstHandlerOfEvent(sender);
          ++handlerCalls_;
          if (idle_) ++idleHandlerCalls_;
        }) {
    qApp->installEventFilter(this);
    previousMessageHandler = qInstallMessageHandler(QuietAboutThePlatform);
    groups_[0] = {form.sbRotV,   form.sbGruenV, form.sbBlauV,         form.txtRotV,
                  form.txtGruenV, form.txtBlauV, form.txtVordergrund, form.txtVordergrundHex};
    groups_[1] = {form.sbRotH,   form.sbGruenH, form.sbBlauH,         form.txtRotH,
                  form.txtGruenH, form.txtBlauH, form.txtHintergrund, form.txtHintergrundHex};
    const std::vector<QWidget*> stops = form.FocusOrder();
    stops_.insert(stops.begin(), stops.end());
    // A paste before the run's first copy must not take what an earlier run
    // left on the clipboard.
    QApplication::clipboard()->clear();
    contentSize_ = form.Content()->size();
  }

  ~Monkey() override {
    qInstallMessageHandler(previousMessageHandler);
    qApp->removeEventFilter(this);
  }

  // Sends at least `events` events; the first broken rule ends the run.
  void Run(int events) {
    for (QScrollBar* bar : Bars()) lastValue_[bar] = bar->value();
    while (events_ < events && failure_.empty()) RandomAction();
  }

  const std::string& Failure() const { return failure_; }
  int Events() const { return events_; }
  const std::set<QObject*>& Moved() const { return moved_; }
  const std::set<QWidget*>& Focused() const { return focused_; }
  // How many events left text in an edit, by what became of it.
  enum TypedKind { kAccepted, kRefused, kIntoNotation, kTypedKinds };
  int TypedTexts(TypedKind kind) const { return typedTexts_[kind]; }

 protected:
  // Menus and message boxes run event loops of their own; whatever opens is
  // dealt with from the queue those loops turn, so nothing waits for a user.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || window == &form_) return false;
    windowOpened_ = true;
    if (auto* menu = qobject_cast<QMenu*>(window)) {
      QPointer<QMenu> guarded(menu);
      QMetaObject::invokeMethod(this, [this, guarded] { ChooseFromMenu(guarded); },
                                Qt::QueuedConnection);
    } else if (auto* dialog = qobject_cast<QDialog*>(window)) {
      const auto* box = qobject_cast<QMessageBox*>(dialog);
      reports_.push_back(
          QStringLiteral("%1 \"%2\"").arg(NameOf(dialog), box ? box->text() : QString()));
      QPointer<QDialog> guarded(dialog);
      QMetaObject::invokeMethod(
          this, [guarded] { if (guarded) guarded->reject(); }, Qt::QueuedConnection);
    } else {
      reports_.push_back(QStringLiteral("window %1 appeared").arg(NameOf(window)));
    }
    return false;
  }

 private:
  int Below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }
  int Between(int low, int high) { return low + Below(high - low + 1); }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) { return items[Below(static_cast<int>(N))]; }

  // The first handler that an event runs is the one the user's action
  // raised; every later one runs nested inside it. When it is an edit's, the
  // edit holds what the user left there, and the refresh has not run yet.
  void FirstHandlerOfEvent(colour::Control& sender) {
    for (int g = 0; g < 2; ++g) {
      const ColourGroup& group = groups_[g];
      ChannelEdit* const edits[5] = {group.redText, group.greenText, group.blueText,
                                     group.rgbText, group.hexText};
      for (int e = 0; e < 5; ++e) {
        if (&sender != static_cast<colour::Control*>(edits[e])) continue;
        typed_ = Typed{e < 3 ? 3 * g + e : -1, NameOf(edits[e]).toStdString(),
                       edits[e]->text().toStdString()};
      }
    }
  }

  std::vector<QScrollBar*> Bars() const {
    std::vector<QScrollBar*> bars;
    for (const ColourGroup& g : groups_) bars.insert(bars.end(), {g.red, g.green, g.blue});
    return bars;
  }

  // Every user event ends here: the queue is emptied as Qt's loop would, and
  // the window must be at rest.
  void AfterEvent(const QString& what) {
    // The rest of an action after a failure is not looked at: the first
    // failure and the events before it are the story.
    if (!failure_.empty()) return;
    ++events_;
    history_.push_back(QStringLiteral("#%1 %2").arg(events_ - 1).arg(what));
    if (history_.size() > kHistory) history_.pop_front();
    AnswerMenu();
    if (QWidget* popup = QApplication::activePopupWidget()) {
      history_.push_back(QStringLiteral("   %1 still open, closed").arg(NameOf(popup)));
      popup->close();
    }
    const int callsInEvent = handlerCalls_ - callsBefore_;
    idle_ = true;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (windowOpened_) ComeBackFromOtherWindow();
    idle_ = false;
    Check(callsInEvent);
    callsBefore_ = handlerCalls_;
  }

  // A menu or a message box took the activation. Offscreen, nothing hands it
  // back when they close, as a desktop would; the user clicks the window
  // again, and the control that had the focus has it again.
  void ComeBackFromOtherWindow() {
    windowOpened_ = false;
    const QPointer<QWidget> remembered = form_.focusWidget();
    QCoreApplication::processEvents();
    if (!form_.isActiveWindow()) {
      form_.activateWindow();
      if (!QTest::qWaitForWindowActive(&form_)) {
        comebackProblem_ = "the window did not become active again";
        return;
      }
    }
    if (remembered && QApplication::focusWidget() != remembered)
      comebackProblem_ = "focus came back to " + Name(QApplication::focusWidget()).toStdString() +
                         ", not to " + Name(remembered).toStdString();
  }

  void Check(int callsInEvent) {
    std::ostringstream problems;
    const auto expect = [&problems](bool ok, const std::string& what) {
      if (!ok) problems << "  " << what << "\n";
    };
    for (const QString& report : reports_) expect(false, "reported: " + report.toStdString());
    reports_.clear();
    expect(comebackProblem_.empty(), comebackProblem_);
    comebackProblem_.clear();
    if (QWidget* modal = QApplication::activeModalWidget())
      expect(false, "modal window active: " + NameOf(modal).toStdString());
    expect(idleHandlerCalls_ == 0,
           std::to_string(idleHandlerCalls_) + " handler calls while the queue was emptied");
    expect(callsInEvent <= kMostHandlerCallsPerEvent,
           std::to_string(callsInEvent) + " handler calls for one event");

    if (typed_) {
      const std::vector<QScrollBar*> bars = Bars();
      const std::optional<std::int32_t> asked =
          typed_->channel >= 0 ? expected::ChannelOf(typed_->text) : std::nullopt;
      ++typedTexts_[typed_->channel < 0 ? kIntoNotation : asked ? kAccepted : kRefused];
      for (int c = 0; c < 6; ++c) {
        const bool own = c == typed_->channel;
        const int want = own && asked ? *asked : lastValue_[bars[c]];
        expect(bars[c]->value() == want,
               NameOf(bars[c]).toStdString() + " at " + std::to_string(bars[c]->value()) +
                   " after \"" + typed_->text + "\" was left in " + typed_->edit + ", want " +
                   std::to_string(want) + (own && !asked ? " (the text is refused)" : ""));
      }
      typed_.reset();
    }

    for (const ColourGroup& g : groups_) {
      for (QScrollBar* bar : {g.red, g.green, g.blue}) {
        const std::string name = NameOf(bar).toStdString();
        expect(bar->minimum() == 0 && bar->maximum() == 255,
               name + " range " + std::to_string(bar->minimum()) + ".." +
                   std::to_string(bar->maximum()));
        expect(bar->value() >= 0 && bar->value() <= 255,
               name + " value " + std::to_string(bar->value()));
        expect(bar->sliderPosition() == bar->value(),
               name + " thumb at " + std::to_string(bar->sliderPosition()) + ", value " +
                   std::to_string(bar->value()));
        if (bar->value() != lastValue_[bar]) moved_.insert(bar);
        lastValue_[bar] = bar->value();
      }
    }
    for (const std::string& problem : support::NotFollowingTheScrollBars(
             form_.Controls(), [](const colour::Control& c) {
               return dynamic_cast<const QWidget&>(c).objectName().toStdString();
             }))
      expect(false, problem);

    QWidget* focus = QApplication::focusWidget();
    expect(focus != nullptr && stops_.count(focus) == 1,
           "focus on " + Name(focus).toStdString() + ", not a tab stop");
    if (focus != nullptr) focused_.insert(focus);
    expect(form_.Content()->size() == contentSize_, "content resized");

    const std::string found = problems.str();
    if (found.empty()) return;
    std::ostringstream out;
    out << "seed " << seed_ << ", event #" << events_ - 1 << " broke the window:\n"
        << found << "latest events, oldest first:\n";
    for (const QString& line : history_) out << "  " << line.toStdString() << "\n";
    failure_ = out.str();
  }

  void RandomAction() {
    const int roll = Below(100);
    if (roll < 10) TabKey();
    else if (roll < 24) NavigationKey();
    else if (roll < 42) CharacterKey();
    else if (roll < 48) EditingKey();
    else if (roll < 52) TypeOver();
    else if (roll < 67) Click();
    else if (roll < 77) Drag();
    else if (roll < 82) RightClick();
    else if (roll < 83) MenuKey();
    else if (roll < 92) Wheel();
    else if (roll < 94) Resize();
    else ScrollBarClick();
  }

  // Keys go where Qt sends them: to the focused control, else to the window.
  QWidget* KeyTarget() const {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus : static_cast<QWidget*>(&form_);
  }

  void SendKey(Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers,
               const QString& what) {
    QWidget* target = KeyTarget();
    const QString name = Name(target);
    QTest::sendKeyEvent(QTest::Click, target, key, text, modifiers);
    AfterEvent(QStringLiteral("key %1 to %2").arg(what, name));
  }

  void TabKey() {
    const Qt::KeyboardModifiers modifiers = OneIn(3) ? Qt::ShiftModifier : Qt::NoModifier;
    SendKey(Qt::Key_Tab, QStringLiteral("\t"), modifiers, KeyName(Qt::Key_Tab, modifiers));
  }

  void NavigationKey() {
    const NamedKey& k = Pick(kNavigationKeys);
    SendKey(k.key, QString(), k.modifiers, KeyName(k.key, k.modifiers));
  }

  void CharacterKey() {
    const CharKey& k = Pick(kCharKeys);
    const QString text = QString::fromUtf8(k.text);
    SendKey(k.key, text, Qt::NoModifier, QStringLiteral("'%1'").arg(text));
  }

  void EditingKey() {
    const NamedKey& k = Pick(kEditingKeys);
    QString what = KeyName(k.key, k.modifiers);
    const bool paste = (k.key == Qt::Key_V && k.modifiers == Qt::ControlModifier) ||
                       (k.key == Qt::Key_Insert && k.modifiers == Qt::ShiftModifier);
    if (paste && !OneIn(4)) what += SetClipboard();
    SendKey(k.key, k.key == Qt::Key_Return ? QStringLiteral("\r") : QString(), k.modifiers, what);
  }

  // What a user does to enter a value: select all, then type a few keys or
  // paste.
  void TypeOver() {
    SendKey(Qt::Key_A, QString(), Qt::ControlModifier, QStringLiteral("Ctrl+A"));
    if (OneIn(3)) {
      const QString clip = SetClipboard();
      SendKey(Qt::Key_V, QString(), Qt::ControlModifier, QStringLiteral("Ctrl+V") + clip);
      return;
    }
    static const CharKey kDigits[] = {
        {Qt::Key_0, "0"}, {Qt::Key_1, "1"}, {Qt::Key_2, "2"}, {Qt::Key_3, "3"},
        {Qt::Key_4, "4"}, {Qt::Key_5, "5"}, {Qt::Key_6, "6"}, {Qt::Key_7, "7"},
        {Qt::Key_8, "8"}, {Qt::Key_9, "9"}, {Qt::Key_Dollar, "$"}, {Qt::Key_F, "F"},
        {Qt::Key_Plus, "+"}, {Qt::Key_Minus, "-"}, {Qt::Key_Space, " "}};
    for (int keys = Between(1, 4); keys > 0; --keys) {
      const CharKey& k = Pick(kDigits);
      SendKey(k.key, QString::fromLatin1(k.text), Qt::NoModifier,
              QStringLiteral("'%1'").arg(QString::fromLatin1(k.text)));
    }
  }

  QString SetClipboard() {
    QString text;
    if (OneIn(4)) {
      // Something longer: digits behind leading zeros, or a jumble.
      const int length = Between(1, 300);
      const bool zeros = OneIn(2);
      static const char kJumble[] = "0123456789$+- abcdefABCDEF\t";
      for (int i = 0; i < length; ++i)
        text += zeros ? QChar(i + 1 < length ? '0' : '1' + Below(9))
                      : QChar(kJumble[Below(static_cast<int>(sizeof kJumble) - 1)]);
    } else {
      text = QString::fromUtf8(Pick(kClipboardTexts));
    }
    QApplication::clipboard()->setText(text);
    QString shown = text.left(24);
    shown.replace('\t', QStringLiteral("\\t")).replace('\n', QStringLiteral("\\n"));
    return QStringLiteral(" (clipboard \"%1\"%2)")
        .arg(shown, text.size() > 24 ? QStringLiteral("... %1 chars").arg(text.size()) : QString());
  }

  // Every control of the window, and the window's own scroll bars when shown.
  QWidget* RandomControl() {
    const QList<QWidget*> controls = form_.Content()->findChildren<QWidget*>();
    std::vector<QWidget*> all(controls.begin(), controls.end());
    all.push_back(form_.viewport());
    for (QScrollBar* own : {form_.horizontalScrollBar(), form_.verticalScrollBar()})
      if (own->isVisible()) all.insert(all.end(), 4, own);
    // Scroll bars and edits are where things happen; give them more turns.
    for (QWidget* stop : form_.FocusOrder()) all.push_back(stop);
    return all[Below(static_cast<int>(all.size()))];
  }

  // A point of `control` in window coordinates, on one of a scroll bar's parts
  // more often than not.
  QPoint RandomPointOn(QWidget* control, QString* part) {
    QRect area = control->rect();
    *part = QString();
    if (auto* bar = qobject_cast<QScrollBar*>(control); bar && !OneIn(4)) {
      static const std::pair<QStyle::SubControl, const char*> kParts[] = {
          {QStyle::SC_ScrollBarSubLine, "up arrow"},
          {QStyle::SC_ScrollBarAddLine, "down arrow"},
          {QStyle::SC_ScrollBarSubPage, "upper trough"},
          {QStyle::SC_ScrollBarAddPage, "lower trough"},
          {QStyle::SC_ScrollBarSlider, "thumb"}};
      const auto& p = Pick(kParts);
      const QRect r = ScrollBarPart(bar, p.first);
      if (r.isValid()) {
        area = r;
        *part = QString::fromLatin1(p.second);
      }
    }
    const QPoint local(Between(area.left(), area.right()), Between(area.top(), area.bottom()));
    return control->mapTo(&form_, local);
  }

  // The widget that gets a press at `at` (window coordinates), as Qt picks it.
  QWidget* ReceiverAt(QPoint* at) {
    if (!form_.rect().contains(*at))
      *at = QPoint(Below(std::max(1, form_.width())), Below(std::max(1, form_.height())));
    QWidget* child = form_.childAt(*at);
    return child ? child : static_cast<QWidget*>(&form_);
  }

  void SendMouse(QEvent::Type type, QWidget* receiver, QPoint local, Qt::MouseButton button,
                 Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, QPointF(local), receiver->mapToGlobal(QPointF(local)), button, buttons,
                      modifiers);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(receiver, &event);
  }

  // The window's own parts have no names of their own.
  QString Name(const QWidget* w) const {
    if (w == &form_) return QStringLiteral("window");
    if (w == form_.horizontalScrollBar()) return QStringLiteral("window's horizontal scroll bar");
    if (w == form_.verticalScrollBar()) return QStringLiteral("window's vertical scroll bar");
    if (w == form_.viewport()) return QStringLiteral("window's free area");
    return NameOf(w);
  }

  QString Where(QWidget* receiver, QPoint local, const QString& part) const {
    return QStringLiteral("%1 at (%2,%3)%4")
        .arg(Name(receiver))
        .arg(local.x())
        .arg(local.y())
        .arg(part.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(part));
  }

  void Click() {
    QString part;
    QPoint at = RandomPointOn(RandomControl(), &part);
    QWidget* receiver = ReceiverAt(&at);
    const QPoint local = receiver->mapFrom(&form_, at);
    const bool twice = OneIn(8);
    const Qt::MouseButton button = OneIn(10) ? Qt::MiddleButton : Qt::LeftButton;
    const Qt::KeyboardModifiers modifiers = OneIn(8) ? Qt::ShiftModifier : Qt::NoModifier;
    const QString where = Where(receiver, local, part);
    const QString how = QStringLiteral("%1%2")
                            .arg(modifiers ? QStringLiteral("Shift+") : QString(),
                                 button == Qt::MiddleButton ? QStringLiteral("middle")
                                                            : QStringLiteral("left"));
    QPointer<QWidget> guarded(receiver);
    SendMouse(QEvent::MouseButtonPress, receiver, local, button, button, modifiers);
    AfterEvent(QStringLiteral("press %1 on %2").arg(how, where));
    if (!guarded) return;
    SendMouse(QEvent::MouseButtonRelease, receiver, local, button, Qt::NoButton, modifiers);
    AfterEvent(QStringLiteral("release %1").arg(how));
    if (twice && guarded) {
      SendMouse(QEvent::MouseButtonDblClick, receiver, local, button, button, modifiers);
      AfterEvent(QStringLiteral("double-click %1 on %2").arg(how, where));
      if (!guarded) return;
      SendMouse(QEvent::MouseButtonRelease, receiver, local, button, Qt::NoButton, modifiers);
      AfterEvent(QStringLiteral("release %1").arg(how));
    }
  }

  // Press, move a few times (often far outside the control), release.
  void Drag() {
    QString part;
    QPoint at;
    if (OneIn(2)) {
      QScrollBar* bar = Bars()[Below(6)];
      at = bar->mapTo(&form_, ScrollBarPart(bar, QStyle::SC_ScrollBarSlider).center());
      part = QStringLiteral("thumb");
    } else {
      at = RandomPointOn(RandomControl(), &part);
    }
    QWidget* receiver = ReceiverAt(&at);
    QPoint local = receiver->mapFrom(&form_, at);
    QPointer<QWidget> guarded(receiver);
    SendMouse(QEvent::MouseButtonPress, receiver, local, Qt::LeftButton, Qt::LeftButton, {});
    AfterEvent(QStringLiteral("press left on %1").arg(Where(receiver, local, part)));
    const int moves = Between(2, 7);
    const QSize size = receiver->size();
    for (int i = 0; i < moves && guarded; ++i) {
      if (OneIn(3)) {
        local = QPoint(Between(-600, size.width() + 600), Between(-600, size.height() + 600));
      } else {
        local += QPoint(Between(-12, 12), Between(-40, 40));
      }
      SendMouse(QEvent::MouseMove, receiver, local, Qt::NoButton, Qt::LeftButton, {});
      AfterEvent(QStringLiteral("move to (%1,%2)").arg(local.x()).arg(local.y()));
    }
    if (!guarded) return;
    SendMouse(QEvent::MouseButtonRelease, receiver, local, Qt::LeftButton, Qt::NoButton, {});
    AfterEvent(QStringLiteral("release left at (%1,%2)").arg(local.x()).arg(local.y()));
  }

  // On Linux the context menu comes with the right button's press.
  void RightClick() {
    QString part;
    QPoint at = RandomPointOn(RandomControl(), &part);
    QWidget* receiver = ReceiverAt(&at);
    const QPoint local = receiver->mapFrom(&form_, at);
    QPointer<QWidget> guarded(receiver);
    SendMouse(QEvent::MouseButtonPress, receiver, local, Qt::RightButton, Qt::RightButton, {});
    menuChoice_.clear();
    if (guarded) {
      QContextMenuEvent menu(QContextMenuEvent::Mouse, local, receiver->mapToGlobal(local), {});
      QSpontaneKeyEvent::setSpontaneous(&menu);
      QApplication::instance()->notify(receiver, &menu);
    }
    AnswerMenu();
    AfterEvent(
        QStringLiteral("press right on %1%2").arg(Where(receiver, local, part), menuChoice_));
    if (!guarded) return;
    SendMouse(QEvent::MouseButtonRelease, receiver, local, Qt::RightButton, Qt::NoButton, {});
    AfterEvent(QStringLiteral("release right"));
  }

  // The menu key opens the focused control's context menu.
  void MenuKey() {
    QWidget* target = KeyTarget();
    const QPoint at = target->rect().center();
    menuChoice_.clear();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at), {});
    QSpontaneKeyEvent::setSpontaneous(&menu);
    QApplication::instance()->notify(target, &menu);
    AnswerMenu();
    AfterEvent(QStringLiteral("menu key on %1%2").arg(Name(target), menuChoice_));
  }

  // An edit's menu stays open after its event; a scroll bar's has been
  // answered inside its own loop already.
  void AnswerMenu() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

  // Picks an entry the way a user would, with the arrow keys and Return, or
  // leaves the menu with Escape.
  void ChooseFromMenu(QPointer<QMenu> menu) {
    if (!menu || !menu->isVisible()) return;
    if (OneIn(5)) {
      menuChoice_ = QStringLiteral(", menu left with Escape");
      QTest::keyClick(menu.data(), Qt::Key_Escape);
    } else {
      const int downs = Between(1, 9);
      for (int i = 0; i < downs && menu; ++i) QTest::keyClick(menu.data(), Qt::Key_Down);
      if (menu) {
        const QAction* active = menu->activeAction();
        QString entry = active ? active->text().section(u'\t', 0, 0).remove(u'&')
                               : QStringLiteral("<nothing>");
        if (entry.contains(QLatin1String("Paste")) && !OneIn(4)) entry += SetClipboard();
        menuChoice_ = QStringLiteral(", chose \"%1\"").arg(entry);
        QTest::keyClick(menu.data(), Qt::Key_Return);
      }
    }
    // Whatever the keys did, the menu must not stay and block the run.
    if (menu && menu->isVisible()) menu->close();
  }

  void Wheel() {
    QString part;
    QWidget* control = RandomControl();
    if (!OneIn(4)) control = Bars()[Below(6)];
    QPoint at = RandomPointOn(control, &part);
    QWidget* receiver = ReceiverAt(&at);
    const QPoint local = receiver->mapFrom(&form_, at);
    static const int kDeltas[] = {120, -120, 240, -360, 15, -15, 40, -1200, 1200, 1};
    const int delta = Pick(kDeltas);
    static const Qt::KeyboardModifiers kModifiers[] = {
        Qt::NoModifier, Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier};
    const Qt::KeyboardModifiers modifiers = Pick(kModifiers);
    const bool sideways = OneIn(6);
    const QPoint angle = sideways ? QPoint(delta, 0) : QPoint(0, delta);
    QWheelEvent event(QPointF(local), receiver->mapToGlobal(QPointF(local)), QPoint(), angle,
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(receiver, &event);
    AfterEvent(QStringLiteral("wheel %1%2 %3 on %4")
                   .arg(modifiers == Qt::ShiftModifier     ? QStringLiteral("Shift+")
                        : modifiers == Qt::ControlModifier ? QStringLiteral("Ctrl+")
                                                           : QString())
                   .arg(sideways ? QStringLiteral("sideways") : QStringLiteral("by"))
                   .arg(delta)
                   .arg(Where(receiver, local, part)));
  }

  // Sizes around the content's 577 by 393, where the window's own scroll bars
  // come and go, and far from it either way.
  void Resize() {
    QSize size;
    switch (Below(4)) {
      case 0: size = QSize(Between(577, 1200), Between(393, 900)); break;
      case 1: size = QSize(Between(560, 600), Between(376, 412)); break;
      case 2: size = QSize(Between(150, 577), Between(120, 393)); break;
      default: size = QSize(Between(40, 1200), Between(40, 900)); break;
    }
    form_.resize(size);
    AfterEvent(QStringLiteral("resize to %1x%2").arg(size.width()).arg(size.height()));
  }

  // A short click on an arrow, a trough or the thumb of a channel's scroll
  // bar.
  void ScrollBarClick() {
    QScrollBar* bar = Bars()[Below(6)];
    QString part;
    QPoint at = RandomPointOn(bar, &part);
    QWidget* receiver = ReceiverAt(&at);
    const QPoint local = receiver->mapFrom(&form_, at);
    SendMouse(QEvent::MouseButtonPress, receiver, local, Qt::LeftButton, Qt::LeftButton, {});
    AfterEvent(QStringLiteral("press left on %1").arg(Where(receiver, local, part)));
    SendMouse(QEvent::MouseButtonRelease, receiver, local, Qt::LeftButton, Qt::NoButton, {});
    AfterEvent(QStringLiteral("release left"));
  }

  TformQuelbrin& form_;
  const unsigned seed_;
  std::mt19937 random_;
  const HandlerSpy spy_;
  ColourGroup groups_[2];
  std::set<QWidget*> stops_;
  QSize contentSize_;

  int events_ = 0;
  int handlerCalls_ = 0;
  int callsBefore_ = 0;
  int idleHandlerCalls_ = 0;
  bool idle_ = false;
  bool windowOpened_ = false;
  std::string comebackProblem_;
  std::vector<QString> reports_;
  QString menuChoice_;
  std::deque<QString> history_;
  std::string failure_;
  std::map<QScrollBar*, int> lastValue_;
  // The text that the user left in an edit during this event, if any;
  // channel -1 for a notation edit.
  struct Typed {
    int channel;
    std::string edit;
    std::string text;
  };
  std::optional<Typed> typed_;
  int typedTexts_[kTypedKinds] = {};
  std::set<QObject*> moved_;
  std::set<QWidget*> focused_;
};

// The window as the user first sees it: created, shown and active.
class ShownWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    form = support::ShownForm();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  std::unique_ptr<TformQuelbrin> form;
};

class MonkeyTest : public ShownWindow, public ::testing::WithParamInterface<unsigned> {};

TEST_P(MonkeyTest, RandomEventsLeaveTheWindowAtRest) {
  Monkey monkey(*form, GetParam());
  monkey.Run(kEventsPerSeed);
  ASSERT_TRUE(monkey.Failure().empty()) << monkey.Failure();
  EXPECT_GE(monkey.Events(), kEventsPerSeed);
  // A run whose events never reached the controls would prove nothing.
  EXPECT_EQ(monkey.Moved().size(), 6u) << "not every channel moved";
  EXPECT_EQ(monkey.Focused().size(), form->FocusOrder().size()) << "not every tab stop was visited";
  EXPECT_GT(monkey.TypedTexts(Monkey::kAccepted), 50) << "too few accepted texts";
  EXPECT_GT(monkey.TypedTexts(Monkey::kRefused), 50) << "too few refused texts";
  EXPECT_GT(monkey.TypedTexts(Monkey::kIntoNotation), 50) << "too few texts in notation edits";
  RecordProperty("accepted", monkey.TypedTexts(Monkey::kAccepted));
  RecordProperty("refused", monkey.TypedTexts(Monkey::kRefused));
  RecordProperty("notation", monkey.TypedTexts(Monkey::kIntoNotation));
}

INSTANTIATE_TEST_SUITE_P(Seeds, MonkeyTest, ::testing::Values(20240611u, 7u, 4190287u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

// The run itself must notice when the window goes wrong.
using MonkeyHarness = ShownWindow;

// A handler that fails: the report the window shows is closed and named in
// the failure instead of blocking the run.
TEST_F(MonkeyHarness, AFailingHandlerStopsTheRunWithTheReport) {
  Monkey monkey(*form, 1u);
  int calls = 0;
  // In place of the run's own counting.
  const HandlerSpy fault(*form, [&calls](colour::Control&) {
    if (++calls == 3) throw std::runtime_error("handler broke");
  });
  monkey.Run(kEventsPerSeed);
  EXPECT_NE(monkey.Failure().find("reported: QMessageBox \"handler broke\""), std::string::npos)
      << monkey.Failure();
  EXPECT_NE(monkey.Failure().find("seed 1, event #"), std::string::npos) << monkey.Failure();
}

// A scroll bar cut off from its handler: its texts and swatches go stale the
// first time it moves.
TEST_F(MonkeyHarness, AScrollBarWithoutItsHandlerIsFound) {
  QObject::disconnect(form->sbGruenH, &QAbstractSlider::valueChanged, nullptr, nullptr);
  Monkey monkey(*form, 2u);
  monkey.Run(kEventsPerSeed);
  EXPECT_NE(monkey.Failure().find("txtGruenH text"), std::string::npos) << monkey.Failure();
  EXPECT_NE(monkey.Failure().find("latest events"), std::string::npos) << monkey.Failure();
}

}  // namespace
}  // namespace QuelbrinUnit
