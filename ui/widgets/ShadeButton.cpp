/*
 * Paints a push button in layers from faces computed ahead of time, and keeps its hover state,
 * tooltip and accessible name in step with that. Setters store their values and request a repaint;
 * paintEvent reads the stored state and draws plain fill, face, icon, edge, focus lines and
 * caption in that order. No relief shows until BuildFaces has run once; from then on resizeEvent
 * repeats it whenever the size changes. Mouse and enter/leave handlers change the hover flag
 * through SetHover before passing the event to QPushButton. IconRect and CaptionRect are the
 * shared geometry behind painting.
 */
#include "ui/widgets/ShadeButton.h"

#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

#include "ui/app/Artwork.h"
#include "ui/widgets/DialogFonts.h"

namespace ordalis::ui {

namespace {

// The caption as read aloud: "&&" stands for "&", a single "&" only marks the mnemonic.
QString WithoutMnemonic(const QString& caption) {
    // A "&" is skipped and the character after it is copied unseen, which handles both cases at
    // once: "Save && E&xit" becomes "Save & Exit". A lone "&" at the very end has nothing to mark
    // and is dropped.
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 >= caption.size()) {
                break;
            }
            ++i;
        }
        plain.append(caption[i]);
    }
    return plain;
}

// The top and left lines in one colour, the bottom and right lines in the other.
void Draw3dRect(QPainter& painter, const QRect& rect, const QColor& topLeft,
                const QColor& bottomRight) {
    // DrawEdge passes a rectangle shrunk by a pixel on each side, which has no area left on a
    // button 2 pixels wide or high.
    if (rect.width() < 1 || rect.height() < 1) {
        return;
    }
    // The top and left lines stop one pixel short, so the top right and bottom left corners belong
    // to the bottom/right colour. In a rectangle 4 wide the top line covers columns 0 to 2 and the
    // right line fills column 3.
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width() - 1, 1), topLeft);
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height() - 1), topLeft);
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), bottomRight);
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), bottomRight);
}

// A two-pixel edge: Light/Midlight stand for the lit sides, Dark/Shadow for the shaded ones.
void DrawEdge(QPainter& painter, const QRect& rect, const QPalette& palette, bool raised) {
    const auto colour = [&palette](QPalette::ColorRole role) {
        return palette.color(QPalette::Active, role);
    };
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    if (raised) {
        Draw3dRect(painter, rect, colour(QPalette::Midlight), colour(QPalette::Shadow));
        Draw3dRect(painter, inner, colour(QPalette::Light), colour(QPalette::Dark));
    } else {
        Draw3dRect(painter, rect, colour(QPalette::Dark), colour(QPalette::Light));
        Draw3dRect(painter, inner, colour(QPalette::Shadow), colour(QPalette::Midlight));
    }
}

}  // namespace

ShadeButton::ShadeButton(QWidget* parent) : QPushButton(parent) {
    // Taken once here, so a later palette change leaves the caption colour alone until
    // SetTextColor is called.
    textColor_ = palette().color(QPalette::Active, QPalette::ButtonText);
    setMouseTracking(true);  // hover is also set by a move after a press cleared it
    // Qt no longer clears the background before painting, so paintEvent has to cover every pixel
    // itself; its first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The tip can differ between checked and unchecked, so each toggle has to choose it again.
    connect(this, &QAbstractButton::toggled, this, [this] { UpdateTip(); });
}

bool ShadeButton::SetFaceFont(const QString& faceName, int pixelHeight, int weight, bool italic,
                              bool underline) {
    // Everything is prepared in locals and stored only after the font passes the check, so a
    // failed call leaves the earlier font in place.
    FaceFontRecord record;
    record.faceName = faceName.left(31);
    record.height = pixelHeight;
    record.weight = weight;
    record.italic = italic;
    record.underline = underline;
    const QFont font = DialogFont(record.faceName, pixelHeight, weight, italic, underline);
    if (QFontInfo(font).family().isEmpty()) {
        return false;
    }
    faceFontRecord_ = record;
    faceFont_ = font;
    setFont(font);  // so that the size hint measures the caption as it is drawn
    update();
    return true;
}

ShadeColours ShadeButton::FaceColours() const {
    const QPalette& colours = palette();
    // The Active group is named explicitly, so the colours do not depend on whether the window is
    // active at the time of the call.
    return {colours.color(QPalette::Active, QPalette::Dark),
            colours.color(QPalette::Active, QPalette::Button),
            colours.color(QPalette::Active, QPalette::Light)};
}

void ShadeButton::BuildFaces() {
    // Size and colours are read at this moment. A palette change therefore reaches the faces only
    // with the next build.
    faces_ = BuildShadeFaces(size(), FaceColours(), focusMargin_);
    facesBuilt_ = true;
    update();
}

void ShadeButton::SetTipText(const QString& text, const QString& checkedText) {
    tipText_ = text;
    checkedTipText_ = checkedText;
    UpdateTip();
}

void ShadeButton::UpdateTip() {
    // A plain push button is not checkable, so it keeps the normal text. An empty checked text
    // also falls back to the normal one.
    const bool showChecked = isChecked() && !checkedTipText_.isEmpty();
    const QString tip = showChecked ? checkedTipText_ : tipText_;
    setToolTip(tip);
    setAccessibleDescription(tip);
    // Must follow the change of tipText_, because a button without a caption takes its accessible
    // name from there.
    SyncAccessibleName();
    update();
}

void ShadeButton::SetFaceIcons(int normalId, int disabledId, int hoverId, int xOffset) {
    const auto load = [](int id) { return id == 0 ? QPixmap() : ArtworkPixmap(id); };
    SetFacePixmaps(load(normalId), load(disabledId), load(hoverId), xOffset);
}

void ShadeButton::SetFacePixmaps(const QPixmap& normal, const QPixmap& disabled,
                                 const QPixmap& hover, int xOffset) {
    // All three are cleared first, so a null normal picture also discards the hover and disabled
    // pictures passed with it. The disabled icon may stay null beside a valid normal one;
    // paintEvent then generates a greyed version.
    normalIcon_ = QPixmap();
    disabledIcon_ = QPixmap();
    hoverIcon_ = QPixmap();
    iconOffset_ = xOffset;
    if (!normal.isNull()) {
        normalIcon_ = normal;
        disabledIcon_ = disabled;
        hoverIcon_ = hover.isNull() ? normal : hover;
    }
    // The size hint includes the icon, so layouts have to ask for it again.
    updateGeometry();
    update();
}

void ShadeButton::SetTextColor(const QColor& colour) {
    textColor_ = colour;
    update();
}

void ShadeButton::SetHoverTextColor(const QColor& colour) {
    hoverTextColor_ = colour;
    update();
}

void ShadeButton::SetKind(ShadeButtonKind kind, bool pushLike) {
    kind_ = kind;
    // A push button is push-like whatever the argument says. For a check box without pushLike
    // border_ becomes 0, which removes the edge and also the offset of the pressed face.
    pushLike_ = pushLike || kind == ShadeButtonKind::PushButton;
    border_ = pushLike_ ? 1 : 0;
    setCheckable(kind != ShadeButtonKind::PushButton);
    setAutoExclusive(kind == ShadeButtonKind::RadioButton);
    UpdateTip();
}

void ShadeButton::SetCaptionAlignment(Qt::Alignment horizontal) {
    // Vertical flags are masked out because PaintCaption adds its own vertical centring: left plus
    // top becomes left, and top alone leaves nothing and falls back to centred.
    captionAlignment_ = horizontal & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter);
    if (captionAlignment_ == Qt::Alignment()) {
        captionAlignment_ = Qt::AlignHCenter;
    }
    update();
}

QRect ShadeButton::IconRect() const {
    if (normalIcon_.isNull()) {
        return {};
    }
    // The logical size is used, so a high-density pixmap takes the space it covers on screen and
    // not its raw pixel count.
    const QSize iconSize = normalIcon_.deviceIndependentSize().toSize();
    // Centred vertically, e.g. a 16 pixel icon in a height of 30 starts at 7. An icon taller than
    // the button starts at 0 and is cut at the bottom only.
    const int top = std::max(0, (height() - iconSize.height()) / 2);
    return {QPoint(focusMargin_ + iconOffset_, top), iconSize};
}

QRect ShadeButton::CaptionRect() const {
    // Keeps 2 pixels clear of the focus lines on both sides. With a width of 100, a margin of 4
    // and a 16 pixel icon the caption runs from 22 and is 72 wide.
    QRect caption = rect().adjusted(focusMargin_ + 2, 0, -(focusMargin_ + 2), 0);
    if (!normalIcon_.isNull()) {
        caption.setLeft(caption.left() + IconRect().width());
    }
    return caption;
}

QSize ShadeButton::sizeHint() const {
    QSize hint = QPushButton::sizeHint();
    if (!normalIcon_.isNull()) {
        const QRect icon = IconRect();
        hint.rwidth() += icon.width() + iconOffset_;
        // The icon raises the height only when it needs more than the caption does: 32 pixels with
        // a margin of 4 ask for at least 40.
        hint.setHeight(std::max(hint.height(), icon.height() + 2 * focusMargin_));
    }
    return hint;
}

void ShadeButton::SetHover(bool hover) {
    // Mouse moves arrive here in quick succession, so a repaint is requested only when the state
    // really changes.
    if (hover_ != hover) {
        hover_ = hover;
        update();
    }
}

void ShadeButton::SyncAccessibleName() {
    // The owner's own name wins; otherwise the caption, or the tooltip for a button without one.
    QString name = WithoutMnemonic(text());
    if (name.isEmpty()) {
        name = tipText_;
    }
    const QString current = accessibleName();
    // autoAccessibleName_ holds the last name set by this method. A current name that is neither
    // empty nor equal to it came from the owner and is left untouched.
    if (!current.isEmpty() && current != autoAccessibleName_) {
        return;
    }
    autoAccessibleName_ = name;
    // This also runs on every paint, so the setter is called only for a name that differs.
    if (current != name) {
        setAccessibleName(name);
    }
}

void ShadeButton::PaintCaption(QPainter& painter, const QRect& rect, bool disabled) const {
    if (text().isEmpty()) {
        return;
    }
    // The style decides whether the mnemonic underline shows at the moment; either flag keeps the
    // "&" itself from being drawn.
    const bool underlineShortcut = style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this);
    const int flags = static_cast<int>(Qt::TextSingleLine | Qt::AlignVCenter | captionAlignment_) |
                      (underlineShortcut ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
    painter.setFont(CaptionFont());
    if (disabled) {
        // Embossed: the highlight shows below and right of the grey caption.
        painter.setPen(palette().color(QPalette::Active, QPalette::Light));
        painter.drawText(rect, flags, text());
        // The grey text has to come second, since the two copies overlap and the highlight would
        // otherwise cover it.
        painter.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(rect.translated(-1, -1), flags, text());
        return;
    }
    painter.setPen(hover_ ? HoverTextColor() : textColor_);
    painter.drawText(rect, flags, text());
}

void ShadeButton::paintEvent(QPaintEvent* /*event*/) {
    // The caption may have changed through setText since the last paint, and no handler here
    // catches that.
    SyncAccessibleName();
    QPainter painter(this);
    const QPalette& colours = palette();
    const QRect item = rect();
    const bool disabled = !isEnabled();
    // A checked check box or radio button looks held down for as long as it stays checked.
    const bool pressed = isDown() || (kind_ != ShadeButtonKind::PushButton && isChecked());
    const QRect iconRect = IconRect();
    QRect caption = CaptionRect();

    // What the faces leave uncovered (the pressed face's shift, a face not built) is plain face.
    painter.fillRect(item, colours.color(QPalette::Active, QPalette::Button));

    // This branch returns early, so a disabled button shows neither its checked state nor hover
    // nor focus lines.
    if (disabled) {
        faces_.disabled.Draw(painter, {0, 0});
        QPixmap icon = disabledIcon_;
        if (icon.isNull() && !normalIcon_.isNull()) {
            QStyleOption option;
            option.initFrom(this);
            icon = style()->generatedIconPixmap(QIcon::Disabled, normalIcon_, &option);
        }
        if (!icon.isNull()) {
            painter.drawPixmap(iconRect.topLeft(), icon);
        }
        if (border_ != 0 && !isFlat()) {
            DrawEdge(painter, item, colours, true);
        }
        PaintCaption(painter, caption, true);
        return;
    }

    if (pressed) {
        // The face moves by the edge width, while icon and caption move by one pixel for a
        // push-like button, which gives the impression of being pushed in.
        faces_.pressed.Draw(painter, {border_, border_});
        const int shift = pushLike_ ? 1 : 0;
        if (!normalIcon_.isNull()) {
            painter.drawPixmap(iconRect.topLeft() + QPoint(shift, shift), normalIcon_);
        }
        caption.translate(shift, shift);
        if (border_ != 0) {
            if (isFlat()) {
                Draw3dRect(painter, item, colours.color(QPalette::Active, QPalette::Dark),
                           colours.color(QPalette::Active, QPalette::Light));
            } else {
                DrawEdge(painter, item, colours, false);
            }
        }
    } else {
        // An empty hover face falls back to the normal one, as the icon does below.
        const bool hoverFace = hover_ && !faces_.hover.IsEmpty();
        (hoverFace ? faces_.hover : faces_.normal).Draw(painter, {0, 0});
        const QPixmap& icon = hover_ && !hoverIcon_.isNull() ? hoverIcon_ : normalIcon_;
        if (!icon.isNull()) {
            painter.drawPixmap(iconRect.topLeft(), icon);
        }
        // A flat button shows its edge only while hovered; the others show it always.
        if (border_ != 0 && (hover_ || !isFlat())) {
            if (isDefault()) {
                // The raised edge starts one pixel further in and overdraws the inner ring of the
                // sunken one, so a default button has a frame three pixels wide.
                DrawEdge(painter, item, colours, false);
                DrawEdge(painter, item.adjusted(1, 1, -1, -1), colours, true);
            } else if (isFlat()) {
                Draw3dRect(painter, item, colours.color(QPalette::Active, QPalette::Light),
                           colours.color(QPalette::Active, QPalette::Dark));
            } else {
                DrawEdge(painter, item, colours, true);
            }
        }
    }

    if (hasFocus() && focusMargin_ > 0) {
        const int m = focusMargin_;
        const int right = width() - m;    // one past the inset rectangle
        const int bottom = height() - m;  // one past the inset rectangle
        // The lines start one pixel past the corner. At a width of 100 and a margin of 4 the
        // vertical ones stand at columns 4 and 95, leaving 4 free pixels on either side. They do
        // not follow the pressed shift.
        faces_.focusHorizontal.Draw(painter, {m + 1, m});
        faces_.focusHorizontal.Draw(painter, {m + 1, bottom - 1});
        faces_.focusVertical.Draw(painter, {m, m + 1});
        faces_.focusVertical.Draw(painter, {right - 1, m + 1});
    }
    PaintCaption(painter, caption, false);
}

void ShadeButton::showEvent(QShowEvent* event) {
    // Gives the button its name before the first paint.
    SyncAccessibleName();
    QPushButton::showEvent(event);
}

void ShadeButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // Faces are never built here for the first time. An unchanged size is skipped because a
    // rebuild would draw new grain and visibly alter the surface.
    if (facesBuilt_ && faces_.normal.Size() != size()) {
        BuildFaces();
    }
}

void ShadeButton::enterEvent(QEnterEvent* event) {
    SetHover(true);
    QPushButton::enterEvent(event);
}

void ShadeButton::leaveEvent(QEvent* event) {
    SetHover(false);
    QPushButton::leaveEvent(event);
}

void ShadeButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SetHover(false);  // a pressed button shows its pressed face, not the hover face
    }
    QPushButton::mousePressEvent(event);
}

void ShadeButton::mouseMoveEvent(QMouseEvent* event) {
    // While the left button is held the widget keeps receiving moves, even from outside its area,
    // so both the button state and the position are checked before hover returns.
    if (!(event->buttons() & Qt::LeftButton) && rect().contains(event->position().toPoint())) {
        SetHover(true);
    }
    QPushButton::mouseMoveEvent(event);
}

void ShadeButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press like any other, so it clicks again. Qt
    // delivers the double click after that press; a platform that sends it instead of the
    // press gets the press here.
    if (event->button() != Qt::LeftButton) {
        QPushButton::mouseDoubleClickEvent(event);
    } else if (!isDown()) {
        // Not being down means no press came before this event, so it is handled as one, including
        // the clearing of hover.
        mousePressEvent(event);
    } else {
        event->accept();
    }
}

}  // namespace ordalis::ui
