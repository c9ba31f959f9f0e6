#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <functional>

namespace ordalis::ui {

// A text label that acts as a link: underlined, a pointing-hand cursor, NormalColor text that
// turns HoverColor while the pointer is over it, and a tooltip. A click (or Space/Enter while it
// has the keyboard focus) either opens its address in the desktop's browser or, in notify mode,
// only emits linkClicked with the label's control id.
class HyperLink : public QLabel {
    Q_OBJECT
  public:
    explicit HyperLink(QWidget* parent = nullptr);

    void SetUrl(const QString& address);
    QString Url() const { return address_; }
    // Sets the tooltip only while the tip is enabled.
    void SetTipText(const QString& text);
    void SetNotifyParent(bool notify) { notifyParent_ = notify; }
    bool NotifyParent() const { return notifyParent_; }
    // Disabling also removes a tooltip already set.
    void SetTipEnabled(bool enabled);
    bool TipEnabled() const { return tipEnabled_; }
    void SetNormalColor(const QColor& colour);  // default black
    QColor NormalColor() const { return normalColor_; }
    void SetHoverColor(const QColor& colour);  // default red
    QColor HoverColor() const { return hoverColor_; }
    void SetControlId(int id) { controlId_ = id; }
    int ControlId() const { return controlId_; }

    bool IsHovered() const { return hover_; }
    // The colour the text is drawn in now.
    QColor CurrentTextColor() const { return hover_ ? hoverColor_ : normalColor_; }

    // Replaces what opens an address (the desktop's handler by default); an empty function
    // restores the default. GUI thread only.
    static void SetUrlOpenerForTesting(std::function<void(const QString&)> opener);

  signals:
    // Notify mode: the label was clicked; nothing was opened.
    void linkClicked(int controlId);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    void Activate();
    void SetHover(bool hover);
    void ApplyTextColour();
    void SyncAccessibleName();

    bool notifyParent_ = false;
    bool tipEnabled_ = false;
    bool hover_ = false;
    bool pressed_ = false;
    bool focusFrame_ = false;  // the focus came some other way than a click
    QString address_;
    QColor hoverColor_ = QColor(255, 0, 0);
    QColor normalColor_ = QColor(0, 0, 0);
    int controlId_ = 0;
    QString autoAccessibleName_;
};

}  // namespace ordalis::ui
