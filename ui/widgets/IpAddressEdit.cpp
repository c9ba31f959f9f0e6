/*
 * Builds an IPv4 entry out of four line edits inside one drawn frame and makes them behave as a
 * single control. Each key press goes first through eventFilter to MoveOnKey, which either
 * consumes it by moving between fields or lets the line edit handle it. Text the line edit accepts
 * comes back through textEdited to OnFieldEdited, which limits the value, reports it and may move
 * on. lastValues_ holds the value last set or reported for each field, so fieldChanged is emitted
 * only on a real change. enteredField_ and entry_ carry the latest typed move over to the next
 * key.
 */
#include "ui/widgets/IpAddressEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>

namespace ordalis::ui {

namespace {

constexpr int kMaxDigits = 3;
constexpr int kMaxOctet = 255;

// A whole dotted quad as pasted into one field; -1 in the first octet when it is not one.
std::array<int, IpAddressEdit::kFieldCount> ParseDottedQuad(const QString& text) {
    // Stays unchanged as the failure result, so a quad that goes wrong at a later part never
    // returns the octets already parsed.
    std::array<int, IpAddressEdit::kFieldCount> octets{-1, -1, -1, -1};
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != IpAddressEdit::kFieldCount) {
        return octets;
    }
    // The pattern is needed besides toInt, which would also take a sign, as in "+1". It also
    // refuses empty parts, so "10..0.1" fails.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    std::array<int, IpAddressEdit::kFieldCount> parsed{};
    for (int i = 0; i < IpAddressEdit::kFieldCount; ++i) {
        if (!digits.match(parts[i]).hasMatch() || parts[i].toInt() > kMaxOctet) {
            return octets;
        }
        parsed[static_cast<std::size_t>(i)] = parts[i].toInt();
    }
    return parsed;
}

}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ipAddressEdit"));
    setAccessibleName(tr("IP address"));
    setAttribute(Qt::WA_InputMethodEnabled, false);

    auto* layout = new QHBoxLayout(this);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // The frame is painted by this widget itself, so the margins keep the fields from covering it.
    layout->setContentsMargins(frame + 1, frame, frame + 1, frame);
    layout->setSpacing(0);

    // One validator serves all four fields. It accepts empty text so that a field can be blanked,
    // and leaves the 255 limit to OnFieldEdited.
    auto* validator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < kFieldCount; ++i) {
        auto* field = new QLineEdit(this);
        const QString number = QString::number(i + 1);
        field->setObjectName(QStringLiteral("octet") + number);
        field->setAccessibleName(tr("octet %1").arg(number));
        field->setAccessibleDescription(tr("A number from 0 to 255"));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(kMaxDigits);
        field->setValidator(validator);
        field->setAcceptDrops(false);
        field->setAutoFillBackground(false);
        // Only the first field is a tab stop: Tab moves between controls, not octets.
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        field->installEventFilter(this);
        // textEdited comes from user edits and not from setText, so SetAddress and ClearAddress
        // can fill the fields without reaching OnFieldEdited.
        connect(field, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        fields_[static_cast<std::size_t>(i)] = field;
        layout->addWidget(field, 1);
        if (i + 1 < kFieldCount) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setObjectName(QStringLiteral("dot") + number);
            dot->setAccessibleName(tr("dot"));
            dot->setAlignment(Qt::AlignCenter);
            dot->setFixedWidth(dot->fontMetrics().horizontalAdvance(QLatin1Char('.')) + 2);
            dots_[static_cast<std::size_t>(i)] = dot;
            layout->addWidget(dot);
        }
    }
    setFocusProxy(fields_[0]);
    setFocusPolicy(Qt::StrongFocus);
}

// Returns null outside 0 to 3. The private helpers use the result unchecked, so they must be given
// a valid index.
QLineEdit* IpAddressEdit::Field(int index) const {
    return index >= 0 && index < kFieldCount ? fields_[static_cast<std::size_t>(index)] : nullptr;
}

int IpAddressEdit::IndexOf(const QObject* object) const {
    for (int i = 0; i < kFieldCount; ++i) {
        if (fields_[static_cast<std::size_t>(i)] == object) {
            return i;
        }
    }
    return -1;
}

// Tells a blank field (-1) from a typed 0. Leading zeros don't matter: "010" gives 10.
int IpAddressEdit::FieldValue(int index) const {
    const QString text = Field(index)->text();
    return text.isEmpty() ? -1 : text.toInt();
}

AddressNumber IpAddressEdit::Address() const {
    AddressNumber address = 0;
    for (int i = 0; i < kFieldCount; ++i) {
        address = (address << 8) | static_cast<AddressNumber>(std::max(FieldValue(i), 0));
    }
    return address;
}

void IpAddressEdit::SetAddress(AddressNumber address) {
    for (int i = 0; i < kFieldCount; ++i) {
        // Field 0 takes the bits from 24 up and field 3 the lowest eight, the reverse of Address.
        const int octet = static_cast<int>((address >> (8 * (kFieldCount - 1 - i))) & 255U);
        Field(i)->setText(QString::number(octet));
        // Kept in step with the text, or the next edit would be compared with an outdated value
        // and its signal could be lost or wrongly sent.
        lastValues_[static_cast<std::size_t>(i)] = octet;
    }
}

void IpAddressEdit::ClearAddress() {
    for (int i = 0; i < kFieldCount; ++i) {
        Field(i)->clear();
        lastValues_[static_cast<std::size_t>(i)] = -1;
    }
}

bool IpAddressEdit::IsBlank() const {
    for (int i = 0; i < kFieldCount; ++i) {
        if (!Field(i)->text().isEmpty()) {
            return false;
        }
    }
    return true;
}

void IpAddressEdit::OnFieldEdited(int index) {
    QLineEdit* field = Field(index);
    if (FieldValue(index) > kMaxOctet) {
        // Typing 300 shows 255. setText also puts the cursor at the end, so a limited field counts
        // as complete below.
        field->setText(QString::number(kMaxOctet));
    }
    const int value = FieldValue(index);
    int& last = lastValues_[static_cast<std::size_t>(index)];
    // Requiring the cursor at the end means that a digit inserted in the middle, such as the 1
    // that turns 25 into 215, doesn't throw the user into the next field.
    const bool complete = field->text().size() == kMaxDigits &&
                          field->cursorPosition() == kMaxDigits && !field->hasSelectedText();
    // Compares values, not text: changing "1" to "01" emits nothing.
    if (value != last) {
        last = value;
        emit fieldChanged(index, value);
    }
    if (complete && index + 1 < kFieldCount) {
        // The next field's text is selected so that the next digit replaces it. MoveOnKey cleared
        // the entry state before this key reached the field, so what is set here lasts until the
        // following key.
        EnterField(index + 1, true, false);
        enteredField_ = index + 1;
        entry_ = Entry::AfterDigits;
    }
}

void IpAddressEdit::EnterField(int index, bool selectAll, bool atEnd) {
    QLineEdit* field = Field(index);
    // A neutral reason keeps QLineEdit from selecting its text as it does for Tab. The selection
    // or cursor is then set after the focus has arrived.
    field->setFocus(Qt::OtherFocusReason);
    if (selectAll) {
        field->selectAll();
    } else {
        field->deselect();
        field->setCursorPosition(atEnd ? static_cast<int>(field->text().size()) : 0);
    }
}

bool IpAddressEdit::PasteAddress(int index) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const auto octets = ParseDottedQuad(clipboard != nullptr ? clipboard->text() : QString());
    if (octets[0] < 0) {
        // Anything but a whole address is left to the field's own paste, which the validator and
        // length limit still govern.
        return false;
    }
    for (int i = 0; i < kFieldCount; ++i) {
        const int value = octets[static_cast<std::size_t>(i)];
        Field(i)->setText(QString::number(value));
        if (lastValues_[static_cast<std::size_t>(i)] != value) {
            lastValues_[static_cast<std::size_t>(i)] = value;
            // setText doesn't lead to OnFieldEdited, so the signal is sent here. Fields are filled
            // one by one, so a listener that reads Address() on an early signal sees the later
            // fields' old values.
            emit fieldChanged(i, value);
        }
    }
    EnterField(index, false, true);
    return true;
}

// Needs an index of at least 1. Returns true so that the Backspace isn't also applied to the field
// being left.
bool IpAddressEdit::StepBack(int index, bool deleteDigit) {
    QLineEdit* previous = Field(index - 1);
    EnterField(index - 1, false, true);
    if (deleteDigit && !previous->text().isEmpty()) {
        previous->backspace();
        // Reports the shortened value, such as 255 becoming 25, only if lastValues_ doesn't hold
        // it yet, so the change is told once even when backspace() has already led to
        // OnFieldEdited.
        if (FieldValue(index - 1) != lastValues_[static_cast<std::size_t>(index - 1)]) {
            OnFieldEdited(index - 1);
        }
    }
    return true;
}

// True means the key is used up; false passes it on to the line edit. The order of the checks
// matters: paste, Shift+Tab and typed characters are handled before keys with modifiers are turned
// away.
bool IpAddressEdit::MoveOnKey(int index, const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
            return false;  // a modifier alone neither takes back nor completes a move
        default:
            break;
    }
    // The remembered move counts only in the field it led to, and is cleared at once so that it
    // serves a single key. Branches that make or complete a typed move set it again.
    const Entry entry = enteredField_ == index ? entry_ : Entry::None;
    enteredField_ = -1;
    entry_ = Entry::None;

    QLineEdit* field = Field(index);
    const bool noSelection = !field->hasSelectedText();
    const int cursor = field->cursorPosition();
    const int length = static_cast<int>(field->text().size());
    const bool plain = (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                           Qt::ShiftModifier | Qt::MetaModifier)) == 0;

    if (key.matches(QKeySequence::Paste)) {
        return PasteAddress(index);
    }
    if (key.key() == Qt::Key_Backtab ||
        (key.key() == Qt::Key_Tab && (key.modifiers() & Qt::ShiftModifier))) {
        if (index == 0) {
            return false;
        }
        // Back out of the control from its first field, as the dialog's tab order expects.
        QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text());
        EnterField(0, true, false);
        QCoreApplication::sendEvent(Field(0), &copy);
        return true;
    }
    const QString text = key.text();
    if (text == QStringLiteral(".") || text == QStringLiteral(" ")) {
        if (entry == Entry::AfterDigits) {
            // The user typed three digits and the dot that ends them; the move is made.
            enteredField_ = index;
            entry_ = Entry::AfterDot;
        } else if (length > 0 && index + 1 < kFieldCount) {
            // Typing "1." moves on here, while a dot in an empty field or in the last one is
            // swallowed without a move.
            EnterField(index + 1, true, false);
            enteredField_ = index + 1;
            entry_ = Entry::AfterDot;
        }
        return true;  // never typed into a field
    }
    if (text.size() == 1 && text[0].isDigit() && length == kMaxDigits && cursor == length &&
        noSelection && index + 1 < kFieldCount) {
        // A full field passes the digit on to the next one.
        EnterField(index + 1, true, false);
        QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text());
        // The copy passes through this filter again for the next field. EnterField selected any
        // text there, so even a full field takes the digit as a replacement instead of passing it
        // further on.
        QCoreApplication::sendEvent(Field(index + 1), &copy);
        return true;
    }
    // Combinations such as Shift+Left stay with the line edit for selecting. The keypad modifier
    // isn't tested, so keypad arrows still move between fields.
    if (!plain) {
        return false;
    }
    if (key.key() == Qt::Key_Backspace && index > 0) {
        // Straight after a move made by typing, Backspace takes back the key that made it: the
        // dot (nothing to delete), or the third digit. The field moved into keeps its text.
        if (entry == Entry::AfterDot) {
            return StepBack(index, false);
        }
        // AfterDigits is tested apart from the cursor because the automatic move leaves the
        // field's text selected. After typing 192, Backspace therefore returns to the first field
        // and leaves 19.
        if (entry == Entry::AfterDigits || (cursor == 0 && noSelection)) {
            return StepBack(index, true);
        }
    }
    if (key.key() == Qt::Key_Left && cursor == 0 && noSelection && index > 0) {
        EnterField(index - 1, false, true);
        return true;
    }
    // In an empty field the cursor is at both the start and the end, so Left and Right both leave
    // it.
    if (key.key() == Qt::Key_Right && cursor == length && noSelection && index + 1 < kFieldCount) {
        EnterField(index + 1, false, false);
        return true;
    }
    return false;
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    const int index = IndexOf(watched);
    if (index < 0) {
        return QFrame::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::KeyPress:
            return MoveOnKey(index, *static_cast<QKeyEvent*>(event));
        case QEvent::MouseButtonPress:
            enteredField_ = -1;
            entry_ = Entry::None;
            break;
        case QEvent::FocusIn:
            // The frame shows whether a field has the focus, so it is repainted on gaining and on
            // losing it.
            update();
            break;
        case QEvent::FocusOut: {
            // Leading zeros are dropped once the field is left ("010" reads 10).
            QLineEdit* field = Field(index);
            if (!field->text().isEmpty() && field->text() != QString::number(FieldValue(index))) {
                // The number stays the same, so neither lastValues_ nor a signal is involved.
                field->setText(QString::number(FieldValue(index)));
            }
            update();
            break;
        }
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

void IpAddressEdit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QWidget* focus = QApplication::focusWidget();
    // The focus sits in a child field, yet the frame must look focused for whichever of the four
    // has it.
    if (focus != nullptr && IndexOf(focus) >= 0) {
        option.state |= QStyle::State_HasFocus;
    }
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

QSize IpAddressEdit::sizeHint() const {
    // Four digits' width gives a three-digit octet some room to spare. With 7-pixel digits, a
    // 3-pixel dot and a 1-pixel frame the width is 4 * 28 + 3 * 5 + 4 = 131. The 2 added to the
    // dot must match the constructor's fixed width.
    const int digits = fontMetrics().horizontalAdvance(QStringLiteral("0000"));
    const int dot = fontMetrics().horizontalAdvance(QLatin1Char('.')) + 2;
    const QMargins margins = layout()->contentsMargins();
    const int height = fields_[0]->sizeHint().height() + margins.top() + margins.bottom();
    return {kFieldCount * digits + (kFieldCount - 1) * dot + margins.left() + margins.right(),
            height};
}

QSize IpAddressEdit::minimumSizeHint() const {
    // Keeps layouts from squeezing the fields until octets are cut off.
    return sizeHint();
}

}  // namespace ordalis::ui
