/*
 * Keeps windows and dialogs within the usable part of their screen. ClientRoom takes the expected
 * frame off the available area, and both fitting functions measure against its result. A window
 * with a layout is simply made smaller, while a dialog placed by hand has its controls moved into
 * a scroll area at their old coordinates, over a picture of the dialog's own background.
 */
#include "ui/widgets/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace ordalis::ui {

namespace {

// A usual title bar and border, for a window shown before any other.
constexpr QMargins kUsualFrame{5, 30, 5, 10};

// A child window goes by the window its parent sits in, as it is expected to open there. The
// result can still be null when the application has no screen.
QScreen* ScreenOf(const QWidget& window) {
    const QWidget* anchor =
        window.parentWidget() != nullptr ? window.parentWidget()->window() : &window;
    QScreen* screen = anchor->screen();
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

// The scrolled stand-in for a dialog: paints what the dialog painted behind its controls.
class ScrolledContent : public QWidget {
  public:
    explicit ScrolledContent(QPixmap background) : background_(std::move(background)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(QPoint(0, 0), background_);
    }

  private:
    QPixmap background_;
};

}  // namespace

QRect AvailableScreenArea(const QWidget& window) {
    const QScreen* screen = ScreenOf(window);
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QMargins ExpectedFrameMargins() {
    for (const QWidget* shown : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = shown->windowType();
        // Popups and tooltips are passed over because they carry no usual frame, and a widget
        // without a native window has no margins to ask for.
        if (shown->isVisible() && (type == Qt::Window || type == Qt::Dialog) &&
            shown->windowHandle() != nullptr) {
            return shown->windowHandle()->frameMargins();
        }
    }
    return kUsualFrame;
}

QSize ClientRoom(const QWidget& window) {
    const QRect available = AvailableScreenArea(window);
    if (available.isEmpty()) {
        // Without a known screen the room is as large as a widget can be, so the callers change
        // nothing.
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    }
    const QMargins frame = ExpectedFrameMargins();
    // With the usual frame, an available area of 1024 x 768 leaves 1014 x 728. The lower bound of
    // 1 keeps the size valid on a tiny area.
    return {std::max(available.width() - frame.left() - frame.right(), 1),
            std::max(available.height() - frame.top() - frame.bottom(), 1)};
}

void FitWindowToScreen(QWidget& window) {
    const QSize room = ClientRoom(window);
    // The minimum goes down first, since resize() cannot make a window smaller than its minimum
    // size.
    window.setMinimumSize(window.minimumSize().boundedTo(room));
    if (window.width() > room.width() || window.height() > room.height()) {
        window.resize(window.size().boundedTo(room));
    }
}

void FitFixedDialogToScreen(QDialog& dialog) {
    const QSize full = dialog.size();
    const QSize room = ClientRoom(dialog);
    if (full.width() <= room.width() && full.height() <= room.height()) {
        return;
    }
    if (dialog.layout() != nullptr) {
        FitWindowToScreen(dialog);  // its layout places the controls
        return;
    }
    // What the dialog paints behind its controls, taken while it still has its full size.
    const QScreen* screen = ScreenOf(dialog);
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    // The picture is made in device pixels: a 400 x 300 dialog at ratio 1.5 needs 600 x 450, and
    // the ratio set on it makes it paint as 400 x 300 again.
    QPixmap background((QSizeF(full) * ratio).toSize());
    background.setDevicePixelRatio(ratio);
    background.fill(dialog.palette().color(QPalette::Window));
    // DrawWindowBackground without DrawChildren leaves the controls out of the picture; otherwise
    // each would appear twice.
    dialog.render(&background, QPoint(), QRegion(), QWidget::DrawWindowBackground);

    auto* area = new QScrollArea(&dialog);
    area->setObjectName(QStringLiteral("screenFitArea"));
    area->setAccessibleName(QStringLiteral("Dialog contents"));
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(false);
    auto* content = new ScrolledContent(background);
    content->setObjectName(QStringLiteral("screenFitContent"));
    content->setFixedSize(full);
    area->setWidget(content);
    // The controls keep their places, stacking and tab order: they stay in the same window.
    std::vector<QWidget*> controls;
    // Collected first and moved afterwards, because setParent changes the list of children being
    // walked. Child windows stay with the dialog.
    for (QObject* child : dialog.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && widget != area && !widget->isWindow()) {
            controls.push_back(widget);
        }
    }
    for (QWidget* control : controls) {
        control->setParent(content);
    }

    // A vertical bar costs width and a horizontal one costs height. With a bar of 16, a dialog of
    // 800 x 900 in a room of 1000 x 700 is too tall, so it becomes 816 wide; that fits, no
    // horizontal bar is needed, and the height becomes 700.
    const int bar = dialog.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    const bool across = full.height() > room.height();
    const int width = std::min(full.width() + (across ? bar : 0), room.width());
    const bool down = full.width() + (across ? bar : 0) > width;
    const int height = std::min(full.height() + (down ? bar : 0), room.height());
    dialog.setFixedSize(width, height);
    area->setGeometry(0, 0, width, height);

    // A control that takes the focus, by Tab or by its mnemonic, scrolls into view.
    QObject::connect(qApp, &QApplication::focusChanged, area,
                     [area, content](QWidget*, QWidget* now) {
                         if (now != nullptr && content->isAncestorOf(now)) {
                             area->ensureWidgetVisible(now);
                         }
                     });
}

}  // namespace ordalis::ui
