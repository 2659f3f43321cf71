// The application object's steps: the title, the icon,
// closing, and what happens to exceptions. Each case makes its own
// application object and runs in a process of its own.

#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/application.h"
#include "app/failed_start.h"
#include "app/quelbrin_unit.h"
#include "tests/support/handler_spy.h"

namespace QuelbrinUnit {
namespace {

TEST(TitleFromExecutable, Table) {
  const struct {
    const char* path;
    const char* title;
  } kCases[] = {
      {"C:\\TOOLS\\COLOURS.EXE", "Colours"},
      {"colours.exe", "colours"},
      {"MY.COLOUR.TOOL.EXE", "My"},
      {"/usr/bin/quelbriner", "quelbriner"},
      {"/opt/Tools/QUELBRINER", "Quelbriner"},
      {"/home/x/my.dir/Pick", "Pick"},
      {"C:\\a/b\\ÄPFEL.EXE", "Äpfel"},
      // Lower case is more than ASCII's: every letter after the first.
      {"C:\\TOOLS\\GRÜN.EXE", "Grün"},
      {"/usr/local/bin/ÄRGER.ÜBER.EXE", "Ärger"},
      {"ÖLFÄSSER", "Ölfässer"},
      {"éCLAIR.EXE", "éclair"},
      {"ΑΛΦΑ.EXE", "Αλφα"},
      {"ПРИВЕТ", "Привет"},
      {"\U00010400\U00010400.EXE", "\U00010400\U00010428"},  // Deseret, beyond 16 bits
      {"x", "x"},
      {"A", "A"},
      {"", ""},
      {"/usr/bin/.hidden", ""},
      {"C:\\TOOLS\\", ""},
      {"C:\\TOOLS\\COLOURS", "Colours"},
      {"..\\APP..EXE", "App"},
      {"1ST.EXE", "1st"},
      {"qUELBRINER", "quelbriner"},
      {"/usr/bin/Quel BRINER.sh", "Quel briner"},
      {"/usr/bin/quelbriner.", "quelbriner"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TitleFromExecutable(QString::fromUtf8(c.path)), QString::fromUtf8(c.title));
  }
}

// How the line is put together from what stood in the way of each platform,
// cases the real program cannot all be brought to on a test machine; the
// causes themselves are the missing-display test's, on the real program.
TEST(FailedStartLine, Table) {
  using C = StartCause;
  const auto p = [](const char* name, const char* display, C cause, const char* detail = "") {
    return FailedStart::Platform{QString::fromUtf8(name), QString::fromUtf8(display), cause,
                                 QString::fromUtf8(detail)};
  };
  const QString unanswered = QStringLiteral(" (no X server or Wayland compositor answers there)");
  const QString noPlugin = QStringLiteral(
      " (name one it has, such as xcb or wayland, with -platform or QT_QPA_PLATFORM)");
  const struct {
    const char* what;
    QList<FailedStart::Platform> platforms;
    QString line;
  } kCases[] = {
      {"nothing tried: nothing to say", {}, QString()},
      {"one X display", {p("xcb", ":3", C::kNoAnswer)},
       QStringLiteral("q: cannot open the display \":3\"") + unanswered},
      {"two Wayland plugins, one display",
       {p("wayland-egl", "w", C::kNoAnswer), p("wayland", "w", C::kNoAnswer)},
       QStringLiteral("q: cannot open the display \"w\"") + unanswered},
      {"two displays, one cause",
       {p("wayland", "w", C::kNoAnswer), p("xcb", ":1", C::kNoAnswer)},
       QStringLiteral("q: cannot open the displays \"w\" or \":1\"") + unanswered},
      {"two displays, two causes",
       {p("wayland", "w", C::kNoAnswer), p("xcb", ":1", C::kRefused, "No way")},
       QStringLiteral("q: cannot open the displays \"w\"") + unanswered +
           QStringLiteral(" or \":1\" (the X server refused the connection: No way)")},
      {"a refusal without the server's reason", {p("xcb", ":1", C::kRefused)},
       QStringLiteral("q: cannot open the display \":1\" (the X server refused the connection)")},
      {"no file descriptor left",
       {p("xcb", ":1", C::kNoFileDescriptor, "Too many open files")},
       QStringLiteral("q: cannot open the display \":1\" (the process has no file descriptor "
                      "left: Too many open files)")},
      {"no file descriptor left, no display named",
       {p("xcb", "", C::kNoFileDescriptor, "Too many open files")},
       QStringLiteral("q: cannot open a display (the process has no file descriptor left: Too "
                      "many open files)")},
      {"what the system said", {p("xcb", "h:1", C::kSystemError, "Permission denied")},
       QStringLiteral("q: cannot open the display \"h:1\" (Permission denied)")},
      {"none named", {p("xcb", "", C::kNoneNamed)},
       QStringLiteral("q: cannot open a display: none is named (start it in a desktop session, "
                      "or name one with DISPLAY or -display)")},
      {"an X display not named beside a Wayland one",
       {p("wayland", "wayland-0", C::kNoAnswer), p("xcb", "", C::kNoneNamed)},
       QStringLiteral("q: cannot open the display \"wayland-0\"") + unanswered},
      {"a plugin that failed for a reason the program cannot tell: Qt's own word",
       {p("wayland", "w", C::kNoAnswer), p("xcb", ":1", C::kUnknown)}, QString()},
      {"a platform with no display of these kinds: Qt's own word",
       {p("eglfs", "", C::kUnknown), p("xcb", ":1", C::kNoAnswer)}, QString()},
      {"a plugin missing after one that failed",
       {p("xcb", ":1", C::kNoAnswer), p("vnx", "", C::kNoPlugin)},
       QStringLiteral("q: Qt has no platform plugin \"vnx\"") + noPlugin},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FailedStartLine(QStringLiteral("q"), FailedStart{c.platforms}), c.line);
  }
}

int argc = 1;
char arg0[] = "application_tests";
char* argv[] = {arg0, nullptr};

// Waits for the modal message box that a step shows, hands it to `check`,
// then presses its OK button.
template <typename Check>
void AnswerMessageBox(Check check, bool* seen) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, check, seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    poll->stop();
    poll->deleteLater();
    *seen = true;
    check(*box);
    box->button(QMessageBox::Ok)->click();
  });
  poll->start(10);
}

void ExpectStopBoxCaptionedWithTitle(const QMessageBox& box, const QString& text) {
  EXPECT_EQ(box.windowTitle(), "application_tests");
  EXPECT_EQ(box.icon(), QMessageBox::Critical);
  EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
  EXPECT_TRUE(box.text().contains(text)) << box.text().toStdString();
}

// Once the main window has been shown, lets `check` look at it and closes it.
template <typename Check>
void CloseWhenShown(TApplication& app, Check check) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, &app, check] {
    TformQuelbrin* form = app.MainForm();
    if (form == nullptr || !(form->isVisible() || form->isMinimized())) return;
    poll->stop();
    poll->deleteLater();
    check(*form);
    form->close();
  });
  poll->start(10);
}

// The title a copy of this program under another name must see
// (TheTitleComesFromTheNameOfTheRunningProgram tells it).
QString ExpectedTitle() {
  return qEnvironmentVariable("APPLICATION_TESTS_TITLE", QStringLiteral("application_tests"));
}

TEST(Application, TitleNamesTheApplicationWhileTheCaptionStays) {
  TApplication app(argc, argv);
  EXPECT_EQ(app.Title(), ExpectedTitle());
  EXPECT_EQ(QCoreApplication::applicationName(), ExpectedTitle());
  app.CreateForm();
  EXPECT_EQ(app.MainForm(), formQuelbrin);
  EXPECT_EQ(formQuelbrin->windowTitle(), "Quelbriner");
}

// Copies of this program under other names each run the case above, told
// the title that their name must give.
TEST(Application, TheTitleComesFromTheNameOfTheRunningProgram) {
  const struct {
    const char* file;
    const char* title;
  } kCopies[] = {
      {"COLOURS.EXE", "Colours"},
      {"MY.COLOUR.TOOL.EXE", "My"},
      {"colours", "colours"},
      {"QUEL_BRINER", "Quel_briner"},
      {"\xC3\x84PFEL.bin", "\xC3\x84pfel"},  // ÄPFEL.bin gives Äpfel
      {"GR\xC3\x9CN.EXE", "Gr\xC3\xBCn"},    // GRÜN.EXE gives Grün
  };
  QCoreApplication application(argc, argv);
  const QString self = QCoreApplication::applicationFilePath();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const auto& c : kCopies) {
    SCOPED_TRACE(c.file);
    const QString copy = dir.filePath(QString::fromUtf8(c.file));
    ASSERT_TRUE(QFile::copy(self, copy));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("APPLICATION_TESTS_TITLE"), QString::fromUtf8(c.title));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(copy, {QStringLiteral(
                          "--gtest_filter=Application.TitleNamesTheApplicationWhileTheCaptionStays")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  }
}

TEST(Application, TheIconIsBuiltInAndShownByTheWindow) {
  TApplication app(argc, argv);
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
  const QImage picture = icon.pixmap(32, 32).toImage();
  EXPECT_EQ(picture.pixelColor(5, 10), QColor(255, 0, 0));
  EXPECT_EQ(picture.pixelColor(25, 10), QColor(0, 0, 255));
  app.CreateForm();
  EXPECT_EQ(app.MainForm()->windowIcon().cacheKey(), icon.cacheKey());
}

TEST(Application, ClosingTheWindowEndsWithZeroAfterTheCreationEventShowed) {
  TApplication app(argc, argv);
  bool shown = false;
  QTimer::singleShot(0, [&] {
    shown = app.MainForm()->isVisible();
    EXPECT_EQ(app.MainForm()->txtHintergrundHex->text(), "#FFFFFF;");
    EXPECT_FALSE(app.MainForm()->isMaximized());
    app.MainForm()->close();
  });
  EXPECT_EQ(RunProgram(app), 0);
  EXPECT_TRUE(shown);
}

// Makes the creation event's handler throw, from between the form's
// definition and its creation event.
class FailingCreation : public TApplication {
 public:
  FailingCreation() : TApplication(argc, argv) {}
  std::unique_ptr<HandlerSpy> fault;

 protected:
  void Defined(TformQuelbrin& form) override {
    fault = std::make_unique<HandlerSpy>(form, [&form](colour::Control& sender) {
      if (&sender == &form) throw std::runtime_error("creation failed");
    });
  }
};

TEST(Application, AnExceptionFromAHandlerIsReportedAndTheProgramGoesOn) {
  FailingCreation app;
  bool reported = false;
  bool visibleDuringReport = true;
  AnswerMessageBox(
      [&](QMessageBox& box) {
        ExpectStopBoxCaptionedWithTitle(box, "creation failed");
        visibleDuringReport = formQuelbrin->isVisible();
      },
      &reported);
  bool worked = false;
  CloseWhenShown(app, [&](TformQuelbrin& form) {
    app.fault.reset();
    // The refresh never ran: the definition's texts are still there, and
    // the first user action brings everything in step.
    EXPECT_EQ(form.txtRotH->text(), "0");
    form.sbRotH->triggerAction(QAbstractSlider::SliderSingleStepSub);
    worked = form.txtRotH->text() == "254" && form.txtHintergrundHex->text() == "#FEFFFF;";
  });
  EXPECT_EQ(RunProgram(app), 0);
  EXPECT_TRUE(reported);
  EXPECT_FALSE(visibleDuringReport);
  EXPECT_TRUE(worked);
}

TEST(Application, AnExceptionFromAChangeHandlerIsReportedToo) {
  TApplication app(argc, argv);
  app.CreateForm();
  TformQuelbrin& form = *app.MainForm();
  const HandlerSpy fault(form, [&form](colour::Control& sender) {
    if (&sender == static_cast<colour::Control*>(form.sbBlauV)) throw std::logic_error("blue broke");
  });
  bool reported = false;
  AnswerMessageBox([](QMessageBox& box) { ExpectStopBoxCaptionedWithTitle(box, "blue broke"); },
                   &reported);
  form.sbBlauV->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_TRUE(reported);
  EXPECT_EQ(form.sbBlauV->value(), 1) << "what happened before the exception stays done";
}

// While a report is open, a second exception (from something already under
// way) goes to the error output; no second box is stacked on the first.
TEST(Application, AnExceptionWhileAReportIsOpenGoesToTheErrorOutput) {
  TApplication app(argc, argv);
  app.CreateForm();
  TformQuelbrin& form = *app.MainForm();
  const HandlerSpy fault(form, [&form](colour::Control& sender) {
    if (&sender == static_cast<colour::Control*>(form.sbGruenV))
      throw std::runtime_error("green broke");
  });
  // Closes any box that opens over the first, so that a stacked one shows as
  // a count instead of blocking the test.
  QMessageBox* first = nullptr;
  int stacked = 0;
  QTimer closeStacked;
  QObject::connect(&closeStacked, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || first == nullptr || box == first) return;
    ++stacked;
    box->button(QMessageBox::Ok)->click();
  });
  closeStacked.start(10);
  std::string errors;
  bool seen = false;
  AnswerMessageBox(
      [&](QMessageBox& box) {
        first = &box;
        testing::internal::CaptureStderr();
        form.sbGruenV->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        errors = testing::internal::GetCapturedStderr();
      },
      &seen);
  form.sbGruenV->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_TRUE(seen);
  EXPECT_EQ(stacked, 0);
  EXPECT_NE(errors.find("green broke"), std::string::npos) << errors;
}

// Once a report is closed, the next exception gets a report of its own.
TEST(Application, AnExceptionAfterAReportWasClosedGetsAReportOfItsOwn) {
  TApplication app(argc, argv);
  app.CreateForm();
  TformQuelbrin& form = *app.MainForm();
  int failures = 0;
  const HandlerSpy fault(form, [&form, &failures](colour::Control& sender) {
    if (&sender == static_cast<colour::Control*>(form.sbBlauH))
      throw std::runtime_error("blue broke " + std::to_string(++failures));
  });
  testing::internal::CaptureStderr();
  for (const char* text : {"blue broke 1", "blue broke 2"}) {
    bool seen = false;
    AnswerMessageBox([text](QMessageBox& box) { ExpectStopBoxCaptionedWithTitle(box, text); },
                     &seen);
    form.sbBlauH->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_TRUE(seen) << "no report of " << text;
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find("blue broke"), std::string::npos) << errors;
}

// An exception's message is UTF-8 text: whatever it says shows unchanged in
// the report box, and on the error output when a report is already open. The
// expected text is the test's own UTF-16 literal of the same words.
TEST(Application, AnExceptionSaysItsWordsInAnyScript) {
  const struct {
    const char* thrown;
    const char16_t* shown;
  } kMessages[] = {
      {"Grün läuft über: Öl, Äpfel, Straße", u"Grün läuft über: Öl, Äpfel, Straße"},
      {"\U00010400 und \U0001D50A sind Buchstaben", u"\U00010400 und \U0001D50A sind Buchstaben"},
      {"plain words", u"plain words"},
  };
  TApplication app(argc, argv);
  app.CreateForm();
  TformQuelbrin& form = *app.MainForm();
  const char* thrown = nullptr;
  const HandlerSpy fault(form, [&form, &thrown](colour::Control& sender) {
    if (&sender == static_cast<colour::Control*>(form.sbRotV)) throw std::runtime_error(thrown);
  });
  for (const auto& m : kMessages) {
    SCOPED_TRACE(m.thrown);
    thrown = m.thrown;
    const QString expected = QString::fromUtf16(m.shown);
    QString shown;
    std::string errors;
    bool seen = false;
    AnswerMessageBox(
        [&](QMessageBox& box) {
          shown = box.text();
          // A second exception while this report is open.
          testing::internal::CaptureStderr();
          form.sbRotV->triggerAction(QAbstractSlider::SliderSingleStepAdd);
          errors = testing::internal::GetCapturedStderr();
        },
        &seen);
    form.sbRotV->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_TRUE(seen);
    EXPECT_EQ(shown, expected) << shown.toStdString();
    EXPECT_EQ(errors, "application_tests: " + expected.toStdString() + "\n");
  }
}

// A held arrow repeats; when its handler throws, the report blocks the window
// and the repeating stops until the user is back.
TEST(Application, AReportStopsAHeldScrollBarRepeating) {
  TApplication app(argc, argv);
  app.CreateForm();
  TformQuelbrin& form = *app.MainForm();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto fault = std::make_unique<HandlerSpy>(form, [&form](colour::Control& sender) {
    if (&sender == static_cast<colour::Control*>(form.sbRotH)) throw std::runtime_error("held");
  });
  int reports = 0;
  int valueWhileReported = -1;
  int valueAfterWaiting = -1;
  bool seen = false;
  AnswerMessageBox(
      [&](QMessageBox& box) {
        ++reports;
        valueWhileReported = form.sbRotH->value();
        QTest::qWait(1200);  // long enough for the auto-repeat to fire many times
        valueAfterWaiting = form.sbRotH->value();
        EXPECT_EQ(QApplication::activeModalWidget(), &box) << "no second report stacked on it";
      },
      &seen);
  // The top arrow of the bar: a press that is never released.
  QTest::mousePress(form.sbRotH, Qt::LeftButton, {}, QPoint(form.sbRotH->width() / 2, 3));
  QTest::qWait(100);
  fault.reset();
  ASSERT_TRUE(seen);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(valueWhileReported, 254);
  EXPECT_EQ(valueAfterWaiting, 254);
  QTest::qWait(700);
  EXPECT_EQ(form.sbRotH->value(), 254) << "the press ended with the report";
  QTest::mouseRelease(form.sbRotH, Qt::LeftButton, {}, QPoint(form.sbRotH->width() / 2, 3));
}

class FailingApplication : public TApplication {
 public:
  FailingApplication(bool inCreate) : TApplication(argc, argv), inCreate_(inCreate) {}
  void CreateForm() override {
    if (inCreate_) throw std::runtime_error("no window today");
    TApplication::CreateForm();
  }
  void Run() override { throw std::runtime_error("no loop today"); }

 private:
  bool inCreate_;
};

TEST(Application, AnExceptionFromTheCreateFormStepIsFatal) {
  FailingApplication app(true);
  bool reported = false;
  AnswerMessageBox([](QMessageBox& box) { ExpectStopBoxCaptionedWithTitle(box, "no window today"); },
                   &reported);
  EXPECT_EQ(RunProgram(app), 1);
  EXPECT_TRUE(reported);
  EXPECT_EQ(app.MainForm(), nullptr);
}

TEST(Application, AnExceptionFromTheRunStepIsFatal) {
  FailingApplication app(false);
  bool reported = false;
  AnswerMessageBox([](QMessageBox& box) { ExpectStopBoxCaptionedWithTitle(box, "no loop today"); },
                   &reported);
  EXPECT_EQ(RunProgram(app), 1);
  EXPECT_TRUE(reported);
  EXPECT_FALSE(app.MainForm()->isVisible());
}

// The halt destroys the window with all its controls. On this platform Qt's
// own teardown is kept, so the halt returns and leaves it to the application
// object.
TEST(Application, TheHaltDestroysTheWindow) {
  TApplication app(argc, argv);
  CloseWhenShown(app, [](TformQuelbrin&) {});
  const int exitCode = RunProgram(app);
  ASSERT_NE(app.MainForm(), nullptr);
  const QPointer<QWidget> window(app.MainForm());
  const QPointer<QWidget> control(app.MainForm()->txtHintergrundHex);
  app.Halt(exitCode);
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(control.isNull());
  EXPECT_EQ(app.MainForm(), nullptr);
  EXPECT_EQ(formQuelbrin, nullptr);
  EXPECT_NE(QCoreApplication::instance(), nullptr);
}

}  // namespace
}  // namespace QuelbrinUnit
