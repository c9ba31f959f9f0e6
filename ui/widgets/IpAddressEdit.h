#pragma once

#include <QFrame>
#include <array>

#include "base/AddressNumber.h"

class QKeyEvent;
class QLabel;
class QLineEdit;

namespace ordalis::ui {

// An IPv4 address entry of four octet fields separated by dots. Typing moves on to the next
// field after three digits or a dot (a dot straight after the move three digits made is that
// move), Backspace at the start of a field goes back into the previous one, and Tab leaves the
// control as a whole.
class IpAddressEdit : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kFieldCount = 4;

    explicit IpAddressEdit(QWidget* parent = nullptr);

    // The address with blank fields read as 0.
    AddressNumber Address() const;
    // Fills all four fields; emits no fieldChanged.
    void SetAddress(AddressNumber address);
    // Empties all four fields; emits no fieldChanged.
    void ClearAddress();
    bool IsBlank() const;

    // The field (0 to 3) as a line edit, for focus and tests.
    QLineEdit* Field(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    // The user changed a field's value; value is -1 when the field became blank.
    void fieldChanged(int field, int value);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    int IndexOf(const QObject* object) const;
    int FieldValue(int index) const;
    void OnFieldEdited(int index);
    void EnterField(int index, bool selectAll, bool atEnd);
    bool PasteAddress(int index);
    bool MoveOnKey(int index, const QKeyEvent& key);
    bool StepBack(int index, bool deleteDigit);

    // How the field with the focus was last entered by typing, so that the next key can take
    // back or complete that move; any other key or a click forgets it.
    enum class Entry { None, AfterDigits, AfterDot };
    int enteredField_ = -1;
    Entry entry_ = Entry::None;

    std::array<QLineEdit*, kFieldCount> fields_{};
    std::array<QLabel*, kFieldCount - 1> dots_{};
    std::array<int, kFieldCount> lastValues_{-1, -1, -1, -1};
};

}  // namespace ordalis::ui
