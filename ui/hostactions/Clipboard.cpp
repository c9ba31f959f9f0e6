/*
 * Cuts the text at its first zero byte, puts it on the clipboard and reads it back, so the result
 * tells what the clipboard holds and not just that a call was made.
 */
#include "ui/hostactions/Clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QThread>

namespace ordalis::ui {

int CopyTextToClipboard(QWidget* /*owner*/, const std::string& text) {
    // The cast also gives null when no application exists or when it is a plain QCoreApplication.
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        return 0;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return 0;
    }
    const std::string::size_type zero = text.find('\0');
    const QString plain = QString::fromUtf8(
        text.data(), static_cast<qsizetype>(zero == std::string::npos ? text.size() : zero));
    clipboard->setText(plain, QClipboard::Clipboard);
    return clipboard->text(QClipboard::Clipboard) == plain ? 1 : 0;
}

}  // namespace ordalis::ui
