#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <optional>

#include "ui/widgets/ShadeBitmap.h"

namespace ordalis::ui {

// What the shaded button behaves as; the values are the dialog style's kind codes.
enum class ShadeButtonKind { PushButton = 0, CheckBox = 2, RadioButton = 4 };

// A push button whose face is a computed, slightly grainy relief in the palette's button colours
// (Dark as the shadow, Button as the face, Light as the highlight), with an icon at its left, a
// caption font of its own, a caption colour that changes while the pointer is over it, and a
// tooltip. It stays a normal focusable QPushButton: Space, Enter, mnemonics and the dialog's
// default button work as usual.
class ShadeButton : public QPushButton {
    Q_OBJECT
  public:
    explicit ShadeButton(QWidget* parent = nullptr);

    // The caption font: the face name (cut to 31 characters) mapped by DialogFont, a pixel height,
    // a weight on the 100..900 scale. False when no font could be made of it.
    bool SetFaceFont(const QString& faceName, int pixelHeight, int weight, bool italic = false,
                     bool underline = false);
    // Computes the six faces for the current size from std::rand() grain; a later resize builds
    // them again for the new size.
    void BuildFaces();
    // The tooltip; the checked text is shown instead while a check box or radio kind is checked.
    void SetTipText(const QString& text, const QString& checkedText = QString());
    // Icons by artwork id (0 = none): a missing hover icon falls back to the normal one, a
    // missing disabled icon is drawn as a greyed normal icon, a missing normal icon leaves the
    // button without icons. The icon sits at the left, xOffset pixels right of the focus margin.
    void SetFaceIcons(int normalId, int disabledId, int hoverId, int xOffset);
    // The same with pictures instead of artwork ids (a null pixmap = none).
    void SetFacePixmaps(const QPixmap& normal, const QPixmap& disabled, const QPixmap& hover,
                        int xOffset);
    void SetTextColor(const QColor& colour);
    void SetHoverTextColor(const QColor& colour);
    QColor TextColor() const { return textColor_; }
    // The caption colour while hovered: the text colour until an owner sets one.
    QColor HoverTextColor() const { return hoverTextColor_.value_or(textColor_); }

    // Check box and radio kinds are checkable; a radio kind unchecks its siblings. Only a
    // push-like button (always a push button) gets the button edge.
    void SetKind(ShadeButtonKind kind, bool pushLike = false);
    ShadeButtonKind Kind() const { return kind_; }
    // Horizontal caption alignment: Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter (default).
    void SetCaptionAlignment(Qt::Alignment horizontal);

    // State, for owners and tests.
    const ShadeFaces& Faces() const { return faces_; }
    bool IsHovered() const { return hover_; }
    int FocusMargin() const { return focusMargin_; }
    bool HasFaceFont() const { return faceFont_.has_value(); }
    QFont CaptionFont() const { return faceFont_.value_or(font()); }
    // The colours the faces are computed from: the active palette's Dark, Button and Light.
    ShadeColours FaceColours() const;
    // Where the normal icon is drawn at the current size; empty without an icon.
    QRect IconRect() const;
    // Where the caption is drawn at the current size (before the pressed shift).
    QRect CaptionRect() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    // The dialog font record the caption font was made from.
    struct FaceFontRecord {
        QString faceName;
        int height = 0;
        int weight = 0;
        bool italic = false;
        bool underline = false;
    };

    void SetHover(bool hover);
    void UpdateTip();
    void SyncAccessibleName();
    void PaintCaption(QPainter& painter, const QRect& rect, bool disabled) const;

    std::optional<QFont> faceFont_;
    std::optional<FaceFontRecord> faceFontRecord_;
    QString tipText_;
    QString checkedTipText_;
    QString autoAccessibleName_;
    bool pushLike_ = true;
    ShadeButtonKind kind_ = ShadeButtonKind::PushButton;
    ShadeFaces faces_;
    bool facesBuilt_ = false;
    bool hover_ = false;
    int focusMargin_ = 4;
    QColor textColor_;
    std::optional<QColor> hoverTextColor_;
    int border_ = 1;
    QPixmap normalIcon_;
    QPixmap disabledIcon_;
    QPixmap hoverIcon_;
    int iconOffset_ = 0;
    Qt::Alignment captionAlignment_ = Qt::AlignHCenter;
};

}  // namespace ordalis::ui
