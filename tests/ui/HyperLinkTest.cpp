/*
 * Drives a link label in a real window through mouse, keyboard and focus, and checks what it
 * paints, what it signals and what it opens. The first fixture replaces the shared opener with one
 * that records addresses, so clicks there start no program. The second removes that replacement
 * and puts scripts on a PATH of its own, so the real sequence of openers runs and its failure
 * messages are caught by a message box watcher. Painting is judged by pixel counts and image
 * comparisons, which rest on exact colours. An opener may outlast the click that started it, so
 * those tests wait until none is in flight.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/EnvironmentOverride.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/MessageBoxWatcher.h"
#include "ui/app/AddressOpener.h"
#include "ui/app/UserGuide.h"
#include "ui/widgets/HyperLink.h"

namespace ordalis::ui {
namespace {

const QColor kNormal(0, 0, 0);
const QColor kHover(255, 0, 0);
const QColor kBackground(200, 210, 220);

// Counts exact matches. Blended edge pixels would be missed, which is why the fixture turns
// smoothing off for the label's font. The images come from Shot, whose format has no transparency,
// so they can equal the opaque colours above.
int CountColour(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixelColor(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

// A window with a link label and a plain widget beside it; every address the label would open
// is recorded instead of reaching the desktop.
class HyperLinkWindow : public testing::Test {
  protected:
    void SetUp() override {
        // Set on the class, not on one label, and it captures this fixture, so TearDown has to
        // take it out before the fixture goes.
        HyperLink::SetUrlOpenerForTesting(
            [this](const QString& address) { opened_.push_back(address); });
        QCursor::setPos(0, 0);  // the real pointer stays off our window unless a test moves it

        host_ = std::make_unique<QWidget>();
        host_->setObjectName(QStringLiteral("linkHost"));
        host_->setAccessibleName(QStringLiteral("Link host"));
        QPalette colours = host_->palette();
        colours.setColor(QPalette::Window, kBackground);
        host_->setPalette(colours);
        host_->setAutoFillBackground(true);
        host_->setGeometry(200, 200, 300, 120);

        // Owned by host_ as its parent: deleting host_ deletes the label, and link_ must not be
        // used after that.
        link_ = new HyperLink(host_.get());
        link_->setObjectName(QStringLiteral("aboutLink"));
        link_->setText(QStringLiteral("About"));
        QFont bold = link_->font();
        bold.setPixelSize(14);
        bold.setBold(true);
        bold.setUnderline(false);  // the label underlines whatever font it is given
        bold.setStyleStrategy(QFont::NoAntialias);
        link_->setFont(bold);
        link_->setGeometry(20, 20, 100, 30);
        link_->SetControlId(1062);
        link_->SetUrl(QStringLiteral("https://example.invalid/help"));

        host_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    }

    void TearDown() override {
        // The window goes first, so none of its labels is left to call the opener; the empty
        // function then drops the one that captured this fixture.
        host_.reset();
        HyperLink::SetUrlOpenerForTesting({});
    }

    // Renders the label into an image. The common format without alpha lets two shots be compared
    // pixel by pixel or as a whole.
    QImage Shot() const { return link_->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QPoint InWindow(QPoint inLink) const { return link_->mapTo(host_.get(), inLink); }
    // Sent to the window rather than to the label, so Qt itself finds the widget under the point
    // and keeps routing to the pressed one until the release. The steps that press and release in
    // different places depend on that.
    void ClickAt(QPoint inWindow) {
        QTest::mouseClick(host_->windowHandle(), Qt::LeftButton, {}, inWindow);
    }

    std::vector<QString> opened_;
    std::unique_ptr<QWidget> host_;
    HyperLink* link_ = nullptr;
};

TEST_F(HyperLinkWindow, LooksLikeALink) {
    EXPECT_TRUE(link_->font().underline());
    EXPECT_TRUE(link_->font().bold());
    EXPECT_EQ(link_->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link_->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(link_->NormalColor(), kNormal);
    EXPECT_EQ(link_->HoverColor(), kHover);
    EXPECT_EQ(link_->accessibleName(), QStringLiteral("About"));
    // The host's background shows through around the text.
    const QImage image = Shot();
    // This pixel lies in the label's corner, away from the text, so it shows whether the label
    // paints a background of its own. The limit of 10 on the next line merely proves that text was
    // drawn, whatever font the system provides.
    EXPECT_EQ(image.pixelColor(1, 1), kBackground);
    EXPECT_GT(CountColour(image, kNormal), 10);

    // The tooltip is set only while the tip is enabled.
    link_->SetTipText(QStringLiteral("ignored"));
    EXPECT_TRUE(link_->toolTip().isEmpty());
    link_->SetTipEnabled(true);
    link_->SetTipText(QStringLiteral("Click here for more help on various Settings"));
    EXPECT_EQ(link_->toolTip(), QStringLiteral("Click here for more help on various Settings"));
    EXPECT_EQ(link_->accessibleDescription(), link_->toolTip());
}

// The steps run in order on one label and their counts add up: one address opened after the first
// click, still one after the two drags, two after Enter, then two notifications while the opened
// addresses stay at two. Moving or removing a step shifts the numbers expected after it.
TEST_F(HyperLinkWindow, ClicksOpenTheAddressOrNotifyTheParent) {
    QSignalSpy notified(link_, &HyperLink::linkClicked);
    struct Step {
        const char* what;
        bool notifyMode;
        std::function<void()> act;
        int notifications;  // linkClicked signals so far
        std::size_t opens;  // addresses opened so far
    };
    const QPoint on = InWindow(link_->rect().center());
    // The label covers x 20 to 119 and y 20 to 49 of the window, so this point is inside the
    // window but beside the label.
    const QPoint off(250, 100);
    const Step steps[] = {
        {"click opens the address", false, [&] { ClickAt(on); }, 0, 1},
        {"press on, release off: nothing", false,
         [&] {
             QTest::mousePress(host_->windowHandle(), Qt::LeftButton, {}, on);
             QTest::mouseMove(host_->windowHandle(), off);
             QTest::mouseRelease(host_->windowHandle(), Qt::LeftButton, {}, off);
         },
         0, 1},
        {"press off, release on: nothing", false,
         [&] {
             QTest::mousePress(host_->windowHandle(), Qt::LeftButton, {}, off);
             QTest::mouseMove(host_->windowHandle(), on);
             QTest::mouseRelease(host_->windowHandle(), Qt::LeftButton, {}, on);
         },
         0, 1},
        {"Enter opens the address", false, [&] { QTest::keyClick(link_, Qt::Key_Return); }, 0, 2},
        {"notify mode: a click only notifies", true, [&] { ClickAt(on); }, 1, 2},
        {"notify mode: Space only notifies", true, [&] { QTest::keyClick(link_, Qt::Key_Space); },
         2, 2},
        {"notify mode: other keys do nothing", true, [&] { QTest::keyClick(link_, Qt::Key_A); }, 2,
         2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        link_->SetNotifyParent(step.notifyMode);
        step.act();
        EXPECT_EQ(notified.count(), step.notifications);
        EXPECT_EQ(opened_.size(), step.opens);
    }
    for (const QList<QVariant>& signal : notified) {
        EXPECT_EQ(signal.at(0).toInt(), 1062);
    }
    for (const QString& address : opened_) {
        EXPECT_EQ(address, QStringLiteral("https://example.invalid/help"));
    }
}

// Moves the system pointer instead of sending events, so the label must notice entering and
// leaving by itself. Those events arrive through the window system some time later, hence the wait
// for IsHovered before the colours are read.
TEST_F(HyperLinkWindow, RealPointerHoverSwitchesTheColour) {
    link_->SetNormalColor(QColor(0, 0, 255));
    link_->SetHoverColor(QColor(255, 0, 0));
    struct Step {
        const char* what;
        QPoint global;
        bool hovered;
    };
    const QPoint inside = link_->mapToGlobal(link_->rect().center());
    const Step steps[] = {
        {"enter the label", inside, true},
        {"move beside it in the same window", host_->mapToGlobal(QPoint(250, 100)), false},
        {"enter again", inside, true},
        {"leave onto another window at once", QPoint(0, 0), false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QCursor::setPos(step.global);
        EXPECT_TRUE(QTest::qWaitFor([&] { return link_->IsHovered() == step.hovered; }, 3000));
        const QColor expected = step.hovered ? QColor(255, 0, 0) : QColor(0, 0, 255);
        const QColor other = step.hovered ? QColor(0, 0, 255) : QColor(255, 0, 0);
        EXPECT_EQ(link_->CurrentTextColor(), expected);
        const QImage image = Shot();
        EXPECT_GT(CountColour(image, expected), 10);
        EXPECT_EQ(CountColour(image, other), 0);
    }
}

TEST_F(HyperLinkWindow, KeyboardFocusShowsAFrame) {
    const QImage unfocused = Shot();
    host_->activateWindow();
    // A window manager may not hand over activation in time. The label can have the focus only in
    // the active window, so the window is then made active from within Qt.
    if (!QTest::qWaitForWindowActive(host_.get(), 2000)) {
        QApplication::setActiveWindow(host_.get());
    }
    // The focus reason matters: the label shows a frame for Tab but none for a click, as the end
    // of this test checks.
    link_->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return link_->hasFocus(); }, 3000));
    EXPECT_NE(Shot(), unfocused);
    link_->clearFocus();
    EXPECT_EQ(Shot(), unfocused);
    // A click focuses it without the frame: only keyboard users need to see the focus.
    link_->SetNotifyParent(true);
    ClickAt(InWindow(link_->rect().center()));
    ASSERT_TRUE(link_->hasFocus());
    const QImage clicked = Shot();
    link_->clearFocus();
    // Compared with the shot taken after the click, not with the first one, so that the focus is
    // the one thing changed between the two images.
    EXPECT_EQ(Shot(), clicked);
}

// The desktop's own opener behind the link, with programs of our own on a PATH that holds
// nothing else.
class HyperLinkOpener : public HyperLinkWindow {
  protected:
    void SetUp() override {
        // The base fixture installs the recording opener, so it must run first; the empty function
        // on the next line then puts the desktop's opener back in force.
        HyperLinkWindow::SetUp();
        HyperLink::SetUrlOpenerForTesting({});
        std::filesystem::create_directories(bin_);
        // Replaces PATH, so openers installed on the machine cannot be found and "not found" can
        // be relied on.
        path_.Set(bin_.string());
    }

    void TearDown() override {
        // Every opener has ended or told its failure before the next test.
        EXPECT_TRUE(QTest::qWaitFor([] { return OpenersInFlight() == 0; }, 30000));
        HyperLinkWindow::TearDown();
    }

  public:
    // Public because the case lambdas call it through a reference to this class, and C++ does not
    // let a derived test body reach protected members that way.
    void AddProgram(const std::string& name, const std::string& script) const {
        const std::string path = (bin_ / name).string();
        // The temporary stream closes at the end of the statement. The script has to be complete
        // and closed before it is run, since Linux refuses to execute a file that is still open
        // for writing.
        std::ofstream(path, std::ios::binary) << script;
        chmod(path.c_str(), 0755);
    }

    // A program that writes its arguments to a file named after it and exits with the status.
    void AddOpener(const std::string& name, int exitStatus) const {
        AddProgram(name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + Record(name) + "'\nexit " +
                             std::to_string(exitStatus) + "\n");
    }

    // Kept beside bin_, not in it, so clearing the programs leaves the records, and the table test
    // deletes them separately.
    std::string Record(const std::string& name) const { return folder_.File(name + ".args"); }
    bool Ran(const std::string& name) const { return std::filesystem::exists(Record(name)); }

  protected:
    test::TempFolder folder_;
    std::filesystem::path bin_ = folder_.Path() / "bin";
    test::EnvironmentOverride path_{"PATH"};
};

// Openers are tried in the order xdg-open, x-www-browser, sensible-browser, until one exits with
// 0. If all three fail, one box is shown with a line for each. A program killed by a signal is
// reported as 128 plus the signal number, so KILL, signal 9, gives 137.
TEST_F(HyperLinkOpener, AClickThatOpensNothingSaysWhatWasTriedAndWhy) {
    struct Case {
        const char* why;
        std::function<void(HyperLinkOpener&)> programs;
        const char* message;  // empty: the address was opened and nothing is said
        const char* openedBy;
    };
    const QString failed = QStringLiteral("Could not open \"https://example.invalid/help\".\n\n");
    const Case cases[] = {
        {"the desktop's handler fails and no browser is installed",
         [](HyperLinkOpener& t) { t.AddOpener("xdg-open", 3); },
         "xdg-open: exit status 3\nx-www-browser: not found\nsensible-browser: not found", ""},
        {"no opener at all", [](HyperLinkOpener&) {},
         "xdg-open: not found\nx-www-browser: not found\nsensible-browser: not found", ""},
        {"openers that cannot start or fail",
         [](HyperLinkOpener& t) {
             // A script without an interpreter line is refused by the kernel itself, which
             // separates "could not be started" from a program that starts and then fails.
             t.AddProgram("xdg-open", "echo no interpreter line\n");
             t.AddOpener("x-www-browser", 1);
             t.AddProgram("sensible-browser", "#!/bin/sh\nkill -KILL $$\n");
         },
         "xdg-open: could not be started (Exec format error)\nx-www-browser: exit status "
         "1\nsensible-browser: exit status 137",
         ""},
        {"the handler fails, the browser opens the address",
         [](HyperLinkOpener& t) {
             t.AddOpener("xdg-open", 3);
             t.AddOpener("x-www-browser", 0);
         },
         "", "x-www-browser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(bin_);
        std::filesystem::create_directories(bin_);
        // A record left by an earlier case would make an opener seem to have run.
        for (const char* name : {"xdg-open", "x-www-browser", "sensible-browser"}) {
            std::filesystem::remove(Record(name));
        }
        c.programs(*this);
        test::MessageBoxWatcher boxes;
        ClickAt(InWindow(link_->rect().center()));
        // The click returns before the openers finish, so boxes and records are read after none is
        // in flight.
        ASSERT_TRUE(QTest::qWaitFor([] { return OpenersInFlight() == 0; }, 30000));
        if (*c.message == '\0') {
            EXPECT_TRUE(boxes.SeenBoxes().empty());
            EXPECT_EQ(test::ReadFile(Record(c.openedBy)), "https://example.invalid/help\n");
            continue;
        }
        ASSERT_EQ(boxes.SeenBoxes().size(), 1U);
        EXPECT_EQ(boxes.SeenBoxes()[0].text, failed + QString::fromUtf8(c.message));
        EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.SeenBoxes()[0].caption, QStringLiteral("Brevant Ordalis"));
    }
}

// The window is not held while the opener runs: the click returns, and the failure is told
// once the opener ends.
TEST_F(HyperLinkOpener, TheWindowGoesOnWhileTheOpenerRuns) {
    const std::string release = folder_.File("release");
    // The script records its argument before it waits, so the record shows that it has started. It
    // polls up to 300 times at 0.1 seconds, about 30 seconds in all, and then ends by itself. The
    // sleep program needs its full path because PATH holds nothing but bin_.
    AddProgram("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + Record("xdg-open") +
                               "'\ni=0\nwhile [ ! -e '" + release +
                               "' ] && [ $i -lt 300 ]; do /bin/sleep 0.1; i=$((i+1)); done\n"
                               "exit 4\n");
    AddOpener("x-www-browser", 2);
    link_->SetUrl(UserGuideUrl(QStringLiteral("results.html")));
    ASSERT_FALSE(link_->Url().isEmpty());
    test::MessageBoxWatcher boxes;
    host_->activateWindow();
    link_->setFocus(Qt::TabFocusReason);
    QTest::keyClick(link_, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ran("xdg-open"); }, 30000));
    EXPECT_EQ(OpenersInFlight(), 1) << "the opener still runs";
    QApplication::processEvents();
    EXPECT_TRUE(boxes.SeenBoxes().empty()) << "nothing is told before the opener ends";
    EXPECT_FALSE(Ran("x-www-browser"));
    std::ofstream(release).put('x');
    ASSERT_TRUE(boxes.WaitFor(
        QStringLiteral("Could not open \"%1\".\n\nxdg-open: exit status 4\nx-www-browser: exit "
                       "status 2\nsensible-browser: not found")
            .arg(link_->Url())));
    EXPECT_EQ(test::ReadFile(Record("x-www-browser")), link_->Url().toStdString() + "\n");
}

// The contrast ratio of two colours as the accessibility guidelines define it: 1 to 21.
double Contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each channel is turned from its sRGB value into linear light, then
    // weighted by its share in perceived brightness.
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double value) {
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const double lighter = std::max(luminance(a), luminance(b));
    const double darker = std::min(luminance(a), luminance(b));
    // The added 0.05 keeps black from causing a division by zero: black and white give 1.05 / 0.05
    // = 21, equal colours give 1.
    return (lighter + 0.05) / (darker + 0.05);
}

// Tab from the field before it: a frame all round the link that stands out from what is
// behind it as much as the link's text does, on a light dialog and on the dark banner, with
// the text itself left as it was.
TEST_F(HyperLinkWindow, TabShowsAFrameThatStandsOutOnAnyBackground) {
    auto* field = new QLineEdit(host_.get());
    field->setObjectName(QStringLiteral("fieldBeforeTheLink"));
    field->setGeometry(20, 70, 100, 24);
    QWidget::setTabOrder(field, link_);
    field->show();
    host_->activateWindow();
    if (!QTest::qWaitForWindowActive(host_.get(), 2000)) {
        QApplication::setActiveWindow(host_.get());
    }
    struct Case {
        const char* why;
        QColor background;
        QColor text;
    };
    const Case cases[] = {
        {"a dialog's light background", kBackground, kNormal},
        {"the banner's dark end", QColor(16, 32, 72), QColor(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QPalette colours = host_->palette();
        colours.setColor(QPalette::Window, c.background);
        host_->setPalette(colours);
        link_->SetNormalColor(c.text);
        // The second round starts with the label focused, so the field must take the focus back
        // before the unfocused shot.
        field->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 3000));
        const QImage unfocused = Shot();
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return link_->hasFocus(); }, 3000));
        const QImage focused = Shot();
        ASSERT_EQ(focused.size(), unfocused.size());

        int weakEdge = 0;
        int changedInside = 0;
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                const bool edge =
                    x == 0 || y == 0 || x == focused.width() - 1 || y == focused.height() - 1;
                const QColor before = unfocused.pixelColor(x, y);
                const QColor after = focused.pixelColor(x, y);
                if (edge) {
                    // A pixel left unpainted has a ratio of 1 and counts as weak. The black of the
                    // text on the light background gives about 13.7, far above the limit of 3.
                    weakEdge += Contrast(after, c.background) < 3.0 ? 1 : 0;
                } else {
                    changedInside += before != after ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(weakEdge, 0) << "every pixel of the frame stands out 3:1 from the background";
        EXPECT_EQ(changedInside, 0) << "the text and what is behind it stay as they were";
    }
}

}  // namespace
}  // namespace ordalis::ui
