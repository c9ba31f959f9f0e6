/*
 * Opens the main window and three dialogs at several scale factors and measures whether a user
 * could reach their controls. The parameterised test at the end starts one child process for each
 * case, and RunHighDpiInner is what that child runs: it prepares the environment, starts the
 * application and picks the checks for the window asked for. A dialog is checked from a timer set
 * up before the click that opens it, because the click may not return until the dialog closes.
 * Mismatches are printed and counted in one shared counter, which decides the exit code the outer
 * test reads.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/ui/MessageBoxWatcher.h"
#include "tests/ui/XvfbServer.h"
#include "ui/app/DesktopSession.h"
#include "ui/dialogs/ScanInputDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/ResultListView.h"

// The windows at a screen scale factor, which Qt reads once when the application starts: the
// test binary runs itself ("--high-dpi-inner SCALE WINDOW") on an X server of its own with the
// size of a small laptop screen, opens the window by mouse as a user does and checks that its
// frame and every control it names lie on the screen's available area, reached by the mouse
// wheel and by Tab where the window scrolls, and that its Cancel closes it when clicked.

namespace ordalis::test {

namespace {

// Device pixels: at scale 2 the windows have 800x500 units to fit in, at 1.5 about 1066x666.
constexpr char kInnerScreen[] = "1600x1000x24";

// Starts at zero for each case, since each runs in its own process.
int failures = 0;

void Check(bool condition, const std::string& what) {
    // A mismatch does not stop the run, so one run can report several. The lines go to standard
    // output, which the outer test shows when it fails.
    if (!condition) {
        std::printf("MISMATCH: %s\n", what.c_str());
        ++failures;
    }
}

// Width, height and position: a 300x200 rectangle at (10, 20) gives "300x200+10+20".
std::string Describe(const QRect& rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" +
           std::to_string(rect.x()) + "+" + std::to_string(rect.y());
}

std::string NameOf(const QWidget* widget) {
    return widget->objectName().isEmpty() ? widget->metaObject()->className()
                                          : widget->objectName().toStdString();
}

QRect GlobalRect(const QWidget* widget) {
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

// What cuts the widget off: nothing when the whole of it shows, inside every widget it sits
// in, inside its window and inside the screen's available area.
std::string CutBy(const QWidget* widget) {
    if (!widget->isVisible()) {
        return "hidden";
    }
    const QRect rect = GlobalRect(widget);
    // The intersection equals the rectangle only if the rectangle lies wholly inside. A control
    // 100 wide with 90 on the screen gives an intersection 90 wide and counts as cut.
    if ((rect & widget->screen()->availableGeometry()) != rect) {
        return "the screen's edge";
    }
    // Climbs from parent to parent and ends after the window itself has been compared. A widget
    // that is not a window has a parent, so outer never becomes null; for a window the loop does
    // not run at all.
    for (const QWidget* outer = widget; !outer->isWindow();) {
        outer = outer->parentWidget();
        if ((rect & GlobalRect(outer)) != rect) {
            return NameOf(outer) + " at " + Describe(GlobalRect(outer));
        }
    }
    return {};
}

bool Shows(const QWidget* widget) {
    return CutBy(widget).empty();
}

// The frame inside the available area, with the sizes for the report.
void CheckFrame(const QWidget& window, const std::string& what) {
    const QRect available = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    // Qt measures in scaled units; the factor turns them back into device pixels for the report
    // only, while the comparison below stays in Qt's units.
    const double scale = window.devicePixelRatioF();
    std::printf("%s: frame %s (%dx%d device pixels), available %s\n", what.c_str(),
                Describe(frame).c_str(), qRound(frame.width() * scale),
                qRound(frame.height() * scale), Describe(available).c_str());
    Check(available.contains(frame),
          what + " frame " + Describe(frame) + " outside " + Describe(available));
}

// The control shows and is what the mouse meets at its centre.
void CheckUnderMouse(QWidget* control, const std::string& what) {
    Check(Shows(control), what + ": " + NameOf(control) + " at " + Describe(GlobalRect(control)) +
                              " is cut off by " + CutBy(control));
    QWidget* hit = QApplication::widgetAt(GlobalRect(control).center());
    // A child is accepted too, since the inner viewport of a scrolling list covers the list.
    // Anything else at that point means that another widget lies on top or the control is out of
    // reach.
    Check(hit == control || (hit != nullptr && control->isAncestorOf(hit)),
          what + ": the mouse meets " + (hit != nullptr ? NameOf(hit) : "nothing") +
              " at the centre of " + NameOf(control));
}

// Turns the mouse wheel over the scroll area the control is in until the control shows.
void WheelTo(QWidget* control) {
    QScrollArea* area = nullptr;
    // Finds the nearest scroll area around the control. Without one, area stays null and the wheel
    // loop is skipped, leaving the verdict to the caller's CheckUnderMouse.
    for (QWidget* outer = control->parentWidget(); outer != nullptr && area == nullptr;
         outer = outer->parentWidget()) {
        area = qobject_cast<QScrollArea*>(outer);
    }
    // The limit ends the loop for a control that can never show whole, for example one larger than
    // the viewport.
    for (int turns = 0; area != nullptr && !Shows(control) && turns < 40; ++turns) {
        QWidget* viewport = area->viewport();
        // Compares centres to choose the direction: a control below the middle needs a turn
        // towards the user, which is a negative delta. 120 is one notch of an ordinary wheel.
        const bool down = GlobalRect(control).center().y() > GlobalRect(viewport).center().y();
        const QPointF at = QRectF(viewport->rect()).center();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QApplication::processEvents();
    }
}

QWidget* FocusIn(QWidget& window) {
    // The application has no focus widget while none of its windows is active. The window's own
    // record of its focus child then stands in, so the walk does not depend on activation, whose
    // result CheckTabWalk ignores.
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && focus->window() == &window) {
        return focus;
    }
    return window.focusWidget();
}

// Tabs through the window's controls: each one that takes the focus shows whole, and the
// named controls are among them.
void CheckTabWalk(QWidget& window, const std::vector<QWidget*>& named, const std::string& what) {
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window, 2000);
    std::set<QWidget*> reached;
    QWidget* target = FocusIn(window) != nullptr ? FocusIn(window) : &window;
    // The 80 presses are a bound, not the number of controls. The walk may go round several times;
    // the set takes repeated visits without harm, and whether each control shows is checked on
    // every visit.
    for (int step = 0; step < 80; ++step) {
        QTest::keyClick(target, Qt::Key_Tab);
        QApplication::processEvents();
        QWidget* now = FocusIn(window);
        if (now == nullptr) {
            Check(false, what + ": Tab left no control with the focus");
            return;
        }
        reached.insert(now);
        Check(Shows(now), what + ": " + NameOf(now) + " has the focus at " +
                              Describe(GlobalRect(now)) + " but is cut off by " + CutBy(now));
        // The next Tab goes to the control that has just got the focus, as a real key press would.
        target = now;
    }
    for (QWidget* control : named) {
        // A switched-off control is out of the focus chain, as it should be.
        Check(!control->isEnabled() || reached.count(control) == 1,
              what + ": Tab never reached " + NameOf(control));
    }
}

// The checks of a dialog that is open, ending with a mouse click on its Cancel.
void CheckDialog(QDialog& dialog, const char* cancelName, const std::vector<const char*>& names,
                 const std::string& what) {
    if (!QTest::qWaitForWindowExposed(&dialog)) {
        Check(false, what + " never showed");
        // Closing it here lets the loop that waits for the dialog end; otherwise the child process
        // would hang in the click that opened it.
        dialog.reject();
        return;
    }
    QTest::qWait(100);
    CheckFrame(dialog, what);
    std::vector<QWidget*> named;
    for (const char* name : names) {
        auto* control = dialog.findChild<QWidget*>(QString::fromLatin1(name));
        if (control == nullptr) {
            // A missing control is counted and left out of the list, so the others are still
            // checked and CheckTabWalk gets no null pointer.
            Check(false, what + " has no " + name);
            continue;
        }
        named.push_back(control);
        WheelTo(control);
        CheckUnderMouse(control, what);
    }
    CheckTabWalk(dialog, named, what);
    auto* cancel = dialog.findChild<QAbstractButton*>(QString::fromLatin1(cancelName));
    if (cancel == nullptr) {
        Check(false, what + " has no " + cancelName);
        dialog.reject();
        return;
    }
    // The walk with Tab may have scrolled the dialog since Cancel was last brought into view, so
    // it is scrolled to again before the click.
    WheelTo(cancel);
    CheckUnderMouse(cancel, what);
    QTest::mouseClick(cancel, Qt::LeftButton);
    Check(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000),
          what + ": a click on Cancel left it open");
    // Still open after five seconds: already counted as a mismatch, but it has to go so that the
    // run can finish.
    if (dialog.isVisible()) {
        dialog.reject();
    }
}

QDialog* ShownDialog(const char* className) {
    // Matches the class by its full name with the namespace, as Qt's meta-object gives it. Hidden
    // windows are passed over, so the answer stays null until the dialog is really up.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits(className)) {
            return qobject_cast<QDialog*>(widget);
        }
    }
    return nullptr;
}

// Once the dialog of the class shows, runs the checks on it; a dialog that never shows is a
// failure, and whatever modal dialog is open is then closed, so no loop hangs.
void CheckWhenShown(const char* className, const char* cancelName, std::vector<const char*> names,
                    const std::string& what) {
    // On the heap because it must outlive this function, which returns before the dialog exists.
    // For the same reason the lambda copies the names and the text; the counter is shared since a
    // copied int could not be changed inside it.
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [=] {
        if (QDialog* dialog = ShownDialog(className)) {
            // Stopped before the checks, because they run the event loop themselves and a further
            // tick would start them a second time on the same dialog.
            poll->stop();
            poll->deleteLater();
            CheckDialog(*dialog, cancelName, names, what);
            return;
        }
        // 300 ticks of 20 milliseconds, about six seconds.
        if (++*tries > 300) {
            poll->stop();
            poll->deleteLater();
            Check(false, what + " never showed");
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                modal->reject();
            }
        }
    });
    poll->start(20);
}

std::string ThisProgram() {
    char path[PATH_MAX] = {};
    // readlink adds no terminating zero, so the string is built from the length returned. A
    // failure gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

// Exit codes: 0 when nothing was wrong, 1 when there were mismatches, 2 when the checks could not
// be run.
int RunHighDpiInner(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: --high-dpi-inner SCALE main|input|settings|about\n");
        return 2;
    }
    const std::string window = argv[3];
    // These settings must be in place before QApplication is constructed. Per-screen factors are
    // removed because they would combine with the one under test.
    setenv("QT_SCALE_FACTOR", argv[2], 1);
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Declared outside the application's block, so the server is still there while the application
    // shuts down.
    XvfbServer xvfb;
    std::string whyNot;
    if (!xvfb.Start(&whyNot, kInnerScreen)) {
        std::fprintf(stderr, "high dpi: %s\n", whyNot.c_str());
        return 2;
    }
    // A writable array, since mkdtemp puts the real name in place of the X's.
    char home[] = "/tmp/ordalis-hidpi.XXXXXX";
    if (mkdtemp(home) == nullptr) {
        return 2;
    }
    setenv("ORDALIS_HOME", home, 1);
    // Stays 2 unless the window was exposed and its branch ran, so a session that does not start
    // cannot pass for a good result.
    int status = 2;
    {
        QApplication application(argc, argv);
        QCursor::setPos(0, 0);
        ui::DesktopSession session;
        if (session.Start()) {
            MessageBoxWatcher boxes;
            ui::MainWindow main(session.Services());
            main.showMaximized();  // as the program shows it
            if (QTest::qWaitForWindowExposed(&main)) {
                QTest::qWait(100);
                const std::string scale = std::string(" at scale ") + argv[2];
                if (window == "main") {
                    CheckFrame(main, "main window" + scale);
                    const char* names[] = {"startScanButton", "settingsButton", "openDbButton",
                                           "exportButton",    "helpLink",       "aboutLink",
                                           "resultList"};
                    std::vector<QWidget*> controls;
                    for (const char* name : names) {
                        auto* control = main.findChild<QWidget*>(QString::fromLatin1(name));
                        Check(control != nullptr, std::string("main window has no ") + name);
                        if (control != nullptr) {
                            CheckUnderMouse(control, "main window" + scale);
                            controls.push_back(control);
                        }
                    }
                    // Compares each pair once by starting j after i; seven controls make 21 pairs.
                    for (std::size_t i = 0; i < controls.size(); ++i) {
                        for (std::size_t j = i + 1; j < controls.size(); ++j) {
                            Check(!GlobalRect(controls[i]).intersects(GlobalRect(controls[j])),
                                  "main window" + scale + ": " + NameOf(controls[i]) +
                                      " overlaps " + NameOf(controls[j]));
                        }
                    }
                } else if (window == "input") {
                    // Set up before the click: the checks have to run inside the loop the open
                    // dialog keeps going, while the click below has not yet returned.
                    CheckWhenShown("ordalis::ui::ScanInputDialog", "cancelButton",
                                   {"startScanButton", "cancelButton"}, "input dialog" + scale);
                    QTest::mouseClick(main.findChild<QWidget*>(QStringLiteral("startScanButton")),
                                      Qt::LeftButton);
                } else if (window == "settings") {
                    CheckWhenShown(
                        "ordalis::ui::SettingsDialog", "cancelButton",
                        {"saveButton", "cancelButton", "testEmailButton", "browseButton"},
                        "settings dialog" + scale);
                    QTest::mouseClick(main.findChild<QWidget*>(QStringLiteral("settingsButton")),
                                      Qt::LeftButton);
                } else if (window == "about") {
                    // The about box has one button, which serves both as the control to reach and
                    // as the one that closes it.
                    CheckWhenShown("ordalis::ui::AboutDialog", "aboutOk", {"aboutOk"},
                                   "about box" + scale);
                    QTest::mouseClick(main.findChild<QWidget*>(QStringLiteral("aboutLink")),
                                      Qt::LeftButton);
                } else {
                    Check(false, "no window " + window);
                }
                QApplication::processEvents();
                // Read as soon as the branch is done, so a dialog's checks must be over by then.
                // That holds as long as the click returns only after the dialog has closed.
                status = failures == 0 ? 0 : 1;
                std::printf("high dpi: %d mismatches\n", failures);
            }
        }
    }
    // After the block above, so the session and the windows are gone before their folder is
    // deleted.
    QDir(QString::fromLocal8Bit(home)).removeRecursively();
    return status;
}

namespace {

struct ScaleCase {
    const char* scale;
    const char* window;
};

// GoogleTest finds this by its name and uses it to print the parameter, which would otherwise
// appear as raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << c.window << " at scale " << c.scale;
}

class HighDpi : public testing::TestWithParam<ScaleCase> {};

TEST_P(HighDpi, TheWindowOpensOnTheScreenAndEveryControlIsReached) {
    const ScaleCase& c = GetParam();
    const ProgramResult result = RunProgram({ThisProgram(), "--high-dpi-inner", c.scale, c.window},
                                            {"DISPLAY=", "QT_QPA_PLATFORM=xcb"}, 120);
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    // The exit code alone would not show that the checks reached their end; this closing line
    // does. The text in front of the number keeps "10 mismatches" from matching.
    EXPECT_NE(result.output.find("high dpi: 0 mismatches"), std::string::npos)
        << result.output << result.errors;
    if (result.exitCode == 0) {
        std::printf("%s", result.output.c_str());  // the sizes, for the record
    }
}

// Each of the four windows at each of the three scales, as text because the values go straight
// onto the child's command line.
constexpr ScaleCase kCases[] = {
    {"1", "main"},     {"1.5", "main"}, {"2", "main"},     {"1", "input"},
    {"1.5", "input"},  {"2", "input"},  {"1", "settings"}, {"1.5", "settings"},
    {"2", "settings"}, {"1", "about"},  {"1.5", "about"},  {"2", "about"},
};

INSTANTIATE_TEST_SUITE_P(Scales, HighDpi, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScaleCase>& param) {
                             std::string name =
                                 std::string(param.param.window) + "_at_" + param.param.scale;
                             // Test names may hold only letters, digits and underscores, so the
                             // main window at 1.5 becomes "main_at_1_5".
                             for (char& ch : name) {
                                 ch = ch == '.' ? '_' : ch;
                             }
                             return name;
                         });

}  // namespace
}  // namespace ordalis::test
