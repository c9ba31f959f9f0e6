/*
 * Brings status lines, message boxes, questions and progress from a calling thread to the window.
 * The basic routes wrap their work in a job for calls_.Run and test window_ inside that job, so
 * the pointer is read on the same thread that attaches and detaches it. The scan-level routes hand
 * this object to window_narration, which can call the basic routes in turn.
 */
#include "ui/mainwindow/WindowRoutes.h"

#include <QApplication>
#include <QMessageBox>

#include "base/Narration.h"
#include "base/Text.h"
#include "ui/mainwindow/GuiThreadCalls.h"
#include "ui/mainwindow/MainWindowSurface.h"

namespace ordalis::ui {

namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// exec runs its own event loop, so queued calls and repaints go on while the box is open. Icons
// other than Warning and Error show as Information.
int ShowMessageBox(QWidget* owner, const QString& text, MessageIcon icon, bool yesNo) {
    QMessageBox::Icon boxIcon = QMessageBox::Information;
    if (icon == MessageIcon::Warning) {
        boxIcon = QMessageBox::Warning;
    } else if (icon == MessageIcon::Error) {
        boxIcon = QMessageBox::Critical;
    }
    QMessageBox box(boxIcon, QString::fromUtf8(kWindowTitle), text,
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);  // host names and paths are never markup
    box.setObjectName(QStringLiteral("messageBox"));
    box.setAccessibleName(QString::fromUtf8(kWindowTitle));
    box.setAccessibleDescription(text);
    return box.exec();
}

// Looked up inside the GUI thread job, just before the box is built, because the active dialog may
// change while the job waits.
QWidget* WindowRoutes::Owner() const {
    // A box raised while a dialog is open (the input check) belongs on top of that dialog.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    return window_ != nullptr ? window_->MessageOwner() : nullptr;
}

int WindowRoutes::ShowStatus(std::string_view text) {
    // The job captures text by reference, so the view must stay valid until Run returns. Without a
    // window the result is still 1.
    calls_.Run([&] {
        if (window_ != nullptr) {
            window_->SetStatusText(FromUtf8(text));
        }
    });
    return 1;
}

int WindowRoutes::ShowMessage(std::string_view text, MessageIcon icon) {
    calls_.Run([&] { ShowMessageBox(Owner(), FromUtf8(text), icon); });
    return 1;
}

bool WindowRoutes::AskYesNo(std::string_view text) {
    // Starts as no: closing the box without pressing Yes leaves it false.
    bool yes = false;
    calls_.Run([&] {
        yes =
            ShowMessageBox(Owner(), FromUtf8(text), MessageIcon::Warning, true) == QMessageBox::Yes;
    });
    return yes;
}

int WindowRoutes::ShowProgress(int percent) {
    calls_.Run([&] {
        if (window_ != nullptr) {
            window_->SetProgressPosition(percent);
        }
    });
    return 1;
}

// The unnamed console text is dropped here and in the two routes below; the window's wording alone
// is passed on.
void WindowRoutes::ShowRunningText(std::string_view, std::string_view windowText) {
    window_narration::ShowRunningText(*this, windowText);
}

void WindowRoutes::ShowFailure(std::string_view, std::string_view windowText) {
    window_narration::ShowFailure(*this, windowText);
}

bool WindowRoutes::ContinueWithoutDatabase(std::string_view, std::string_view windowQuestion) {
    return window_narration::ContinueWithoutDatabase(*this, windowQuestion);
}

void WindowRoutes::ShowScanProgress(int percent, std::uint64_t scanned, std::uint64_t total) {
    window_narration::ShowScanProgress(*this, percent, scanned, total);
}

void WindowRoutes::ShowScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                                   double seconds) {
    window_narration::ShowScanSummary(*this, totalScanned, totalFound, seconds);
}

void WindowRoutes::ShowIncompleteScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                                             double seconds) {
    window_narration::ShowIncompleteScanSummary(*this, totalScanned, totalFound, seconds);
}

void WindowRoutes::ShowUnusualScanSummary(const ScanSummaryFacts& facts) {
    window_narration::ShowUnusualScanSummary(*this, facts);
}

}  // namespace ordalis::ui
