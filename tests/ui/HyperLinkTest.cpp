#include <gtest/gtest.h>
#include <QApplication>
#include <QCursor>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>

#include "ui/widgets/HyperLink.h"

namespace ordalis::ui {
namespace {

const QColor kNormal(0, 0, 0);
const QColor kHover(255, 0, 0);
const QColor kBackground(200, 210, 220);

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
        host_.reset();
        HyperLink::SetUrlOpenerForTesting({});
    }

    QImage Shot() const { return link_->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QPoint InWindow(QPoint inLink) const { return link_->mapTo(host_.get(), inLink); }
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
    if (!QTest::qWaitForWindowActive(host_.get(), 2000)) {
        QApplication::setActiveWindow(host_.get());
    }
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
    EXPECT_EQ(Shot(), clicked);
}

}  // namespace
}  // namespace ordalis::ui
