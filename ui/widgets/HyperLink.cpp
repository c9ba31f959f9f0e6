#include "ui/widgets/HyperLink.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <utility>

#include "ui/app/AddressOpener.h"

namespace ordalis::ui {

namespace {

// A test's replacement for the desktop's handler; empty for the handler itself.
std::function<void(const QString&)>& TestUrlOpener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

}  // namespace

void HyperLink::SetUrlOpenerForTesting(std::function<void(const QString&)> opener) {
    TestUrlOpener() = std::move(opener);
}

HyperLink::HyperLink(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);  // keyboard users reach and activate it too
    setAutoFillBackground(false);     // the dialog's background shows through
    setMouseTracking(true);
    QFont linkFont = font();
    linkFont.setUnderline(true);
    setFont(linkFont);
    ApplyTextColour();
}

void HyperLink::SetUrl(const QString& address) {
    address_ = address;
}

void HyperLink::SetTipText(const QString& text) {
    if (!tipEnabled_) {
        return;
    }
    setToolTip(text);
    setAccessibleDescription(text);
}

void HyperLink::SetTipEnabled(bool enabled) {
    tipEnabled_ = enabled;
    if (!enabled) {
        setToolTip(QString());
        setAccessibleDescription(QString());
    }
}

void HyperLink::SetNormalColor(const QColor& colour) {
    normalColor_ = colour;
    ApplyTextColour();
}

void HyperLink::SetHoverColor(const QColor& colour) {
    hoverColor_ = colour;
    ApplyTextColour();
}

void HyperLink::ApplyTextColour() {
    QPalette colours = palette();
    const QColor wanted = CurrentTextColor();
    if (colours.color(QPalette::Active, QPalette::WindowText) != wanted ||
        colours.color(QPalette::Disabled, QPalette::WindowText) != wanted) {
        colours.setColor(QPalette::WindowText, wanted);
        setPalette(colours);
    }
    update();
}

void HyperLink::SetHover(bool hover) {
    if (hover_ != hover) {
        hover_ = hover;
        ApplyTextColour();
    }
}

void HyperLink::SyncAccessibleName() {
    // The owner's own name wins; otherwise the label's text.
    const QString current = accessibleName();
    if (!current.isEmpty() && current != autoAccessibleName_) {
        return;
    }
    autoAccessibleName_ = text();
    if (current != autoAccessibleName_) {
        setAccessibleName(autoAccessibleName_);
    }
}

void HyperLink::Activate() {
    if (notifyParent_) {
        emit linkClicked(controlId_);
    } else if (TestUrlOpener()) {
        TestUrlOpener()(address_);
    } else {
        OpenAddress(window(), address_);  // a failure is told in a box over this window
    }
    update();
}

void HyperLink::paintEvent(QPaintEvent* event) {
    SyncAccessibleName();
    QLabel::paintEvent(event);
    if (hasFocus() && focusFrame_) {
        // The label has no other sign of having the focus. A style's frame is a faint tint on
        // some backgrounds; the text's own colour stands out wherever the text can be read.
        QPainter painter(this);
        painter.setPen(QPen(CurrentTextColor(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void HyperLink::focusInEvent(QFocusEvent* event) {
    // A click gives the focus too, but only keyboard users need to see where it is.
    focusFrame_ = event->reason() != Qt::MouseFocusReason;
    QLabel::focusInEvent(event);
}

void HyperLink::changeEvent(QEvent* event) {
    // An owner's new font is still drawn as a link.
    if (event->type() == QEvent::FontChange && !font().underline()) {
        QFont linkFont = font();
        linkFont.setUnderline(true);
        setFont(linkFont);
    }
    QLabel::changeEvent(event);
}

void HyperLink::enterEvent(QEnterEvent* event) {
    SetHover(true);
    QLabel::enterEvent(event);
}

void HyperLink::leaveEvent(QEvent* event) {
    SetHover(false);
    QLabel::leaveEvent(event);
}

void HyperLink::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void HyperLink::mouseMoveEvent(QMouseEvent* event) {
    // While a press holds the pointer, Qt reports the leave only at the release.
    SetHover(rect().contains(event->position().toPoint()));
    QLabel::mouseMoveEvent(event);
}

void HyperLink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const bool click = pressed_ && rect().contains(event->position().toPoint());
        pressed_ = false;
        event->accept();
        if (click) {
            Activate();
        }
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void HyperLink::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
            event->accept();
            if (!event->isAutoRepeat()) {
                Activate();
            }
            return;
        default:
            QLabel::keyPressEvent(event);
    }
}

}  // namespace ordalis::ui
