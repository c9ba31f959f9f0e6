/*
 * Answers visible message boxes from a 20 ms timer, which still fires while a modal box runs its
 * own event loop. Each poll records a box before pressing its button, and the lookups search that
 * record.
 */
#include "tests/ui/MessageBoxWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

namespace ordalis::test {

MessageBoxWatcher::MessageBoxWatcher(QMessageBox::StandardButton answer) : answer_(answer) {
    connect(&timer_, &QTimer::timeout, this, &MessageBoxWatcher::Poll);
    timer_.start(20);
}

void MessageBoxWatcher::Poll() {
    if (paused_) {
        return;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) {
            continue;
        }
        // Marked before the click so later polls skip it; the same object shown again stays
        // unanswered.
        box->setProperty("answered", true);
        seen_.push_back({box->windowTitle(), box->text(), box->icon()});
        QAbstractButton* button = box->button(answer_);
        if (button == nullptr) {
            button = box->button(QMessageBox::Ok);
        }
        if (button != nullptr) {
            button->click();
        } else {
            box->reject();
        }
    }
}

bool MessageBoxWatcher::Saw(const QString& text) const {
    for (const Seen& seen : seen_) {
        if (seen.text == text) {
            return true;
        }
    }
    return false;
}

// Waiting processes events, so polling continues; a box recorded earlier with exactly this text
// satisfies it at once.
bool MessageBoxWatcher::WaitFor(const QString& text, int timeoutMilliseconds) {
    return QTest::qWaitFor([&] { return Saw(text); }, timeoutMilliseconds);
}

}  // namespace ordalis::test
