/*
 * Opens an address by trying a list of programs one after another until one works, without
 * blocking the window. Each OpenerRun starts a command, then waits in the event loop for its
 * watcher to report: status 0 ends the run, anything else moves on to the next command. What went
 * wrong with each command is collected in outcomes_ and shown in one message box when none is
 * left. The runs, and the count of them, belong to the GUI thread.
 */
#include "ui/app/AddressOpener.h"

#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "base/Text.h"
#include "platform/Launchers.h"
#include "ui/mainwindow/WindowRoutes.h"

namespace ordalis::ui {

namespace {

// How often a watcher is looked at where the system gives no descriptor for its end.
constexpr int kWatcherPollMilliseconds = 50;

int inFlight = 0;  // GUI thread only

QString Visible(const std::string& text) {
    return QString::fromStdString(VisibleControlCharacters(text));
}

QString StartFailure(int error) {
    // The commonest case, a program that is not installed, gets plain words in place of the
    // system's error text.
    if (error == ENOENT) {
        return QStringLiteral("not found");
    }
    return QStringLiteral("could not be started (%1)").arg(QString::fromLocal8Bit(strerror(error)));
}

// One address on its way through the openers; it lives on the application object until the
// address is open or the failure has been told, so the owner may close meanwhile.
class OpenerRun : public QObject {
  public:
    OpenerRun(QWidget* owner, QString address, std::vector<std::vector<std::string>> commands)
        : QObject(QCoreApplication::instance()),
          owner_(owner),
          address_(std::move(address)),
          commands_(std::move(commands)) {
        ++inFlight;
    }

    ~OpenerRun() override {
        --inFlight;
        StopWatching();
        if (watcher_ > 0) {
            platform::WatcherEnd(watcher_);  // ends within the watch time; a late one is init's
        }
    }

    OpenerRun(const OpenerRun&) = delete;
    OpenerRun& operator=(const OpenerRun&) = delete;

    void TryNext() {
        // next_ moves on before the start, so commands_[next_ - 1] is the command being watched,
        // which Check relies on. Commands that do not start are noted and passed over in this same
        // loop; an empty list goes straight to Fail.
        while (next_ < commands_.size()) {
            const std::vector<std::string>& command = commands_[next_++];
            const platform::WatchedStart start =
                platform::StartWatchedProgram(command, kOpenerFailureTime);
            if (!start.started) {
                outcomes_.push_back(Visible(command.front()) + QStringLiteral(": ") +
                                    StartFailure(start.error));
                continue;
            }
            Watch(start.watcher);
            return;
        }
        Fail();
    }

  private:
    void Watch(int watcher) {
        watcher_ = watcher;
        const int descriptor = platform::ChildEndDescriptor(watcher);
        if (descriptor >= 0) {
            // Kept because this object has to close it; StopWatching does so.
            descriptor_ = descriptor;
            notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, &OpenerRun::Check);
            return;
        }
        poll_ = new QTimer(this);
        connect(poll_, &QTimer::timeout, this, &OpenerRun::Check);
        poll_->start(kWatcherPollMilliseconds);
    }

    void StopWatching() {
        // The notifier goes before its descriptor is closed, since it must not watch a closed one.
        // All members are reset, so the call from the destructor does no harm after one from
        // Check.
        delete notifier_;
        notifier_ = nullptr;
        delete poll_;
        poll_ = nullptr;
        if (descriptor_ >= 0) {
            close(descriptor_);
            descriptor_ = -1;
        }
    }

    void Check() {
        const std::optional<int> status = platform::WatcherEnd(watcher_);
        // No end to report yet: the notifier or timer stays in place and Check is called again
        // later.
        if (!status) {
            return;
        }
        const std::string& program = commands_[next_ - 1].front();
        // The watcher's end has been collected, so its number is forgotten; otherwise the
        // destructor would ask for it a second time.
        watcher_ = -1;
        StopWatching();
        if (*status == 0) {
            deleteLater();
            return;
        }
        // With two commands, the first missing and the second ending with 3, outcomes_ holds
        // "first: not found" and "second: exit status 3"; TryNext then finds next_ at 2 and calls
        // Fail.
        outcomes_.push_back(Visible(program) + QStringLiteral(": exit status %1").arg(*status));
        TryNext();
    }

    void Fail() {
        QWidget* owner = owner_.data();
        // The QPointer turns null when the owner is destroyed during the run. The box then goes to
        // the active modal widget, or else to the active window, so it does not open behind a
        // dialog.
        if (owner == nullptr) {
            owner = QApplication::activeModalWidget();
        }
        if (owner == nullptr) {
            owner = QApplication::activeWindow();
        }
        const QString text = OpenerFailureMessage(address_, outcomes_);
        deleteLater();  // before the box: its own event loop runs the deletion afterwards
        ShowMessageBox(owner, text, MessageIcon::Warning);
    }

    QPointer<QWidget> owner_;
    QString address_;
    std::vector<std::vector<std::string>> commands_;
    std::size_t next_ = 0;
    std::vector<QString> outcomes_;
    int watcher_ = -1;
    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* poll_ = nullptr;
};

}  // namespace

int OpenersInFlight() {
    // A run counts from its constructor to its destructor, so a finished one is still included
    // until its deferred deletion has taken place.
    return inFlight;
}

QString OpenerFailureMessage(const QString& address, const std::vector<QString>& outcomes) {
    QString text = QStringLiteral("Could not open \"%1\".").arg(Visible(address.toStdString()));
    // An empty address replaces the first sentence, which would only quote nothing. Empty outcomes
    // mean that there was no command to try, as each failed one adds a line.
    if (address.isEmpty()) {
        text = QStringLiteral("Could not open the page: it was not found.");
    } else if (outcomes.empty()) {
        text += QStringLiteral("\n\nNo program may be given an address that begins with \"-\".");
    } else {
        text += QStringLiteral("\n");
        for (const QString& outcome : outcomes) {
            text += QStringLiteral("\n") + outcome;
        }
    }
    return text;
}

void OpenAddressWith(QWidget* owner, const QString& address,
                     const std::vector<std::vector<std::string>>& commands) {
    // Nobody keeps this pointer: the run deletes itself with deleteLater after success or failure,
    // which needs a running event loop.
    auto* run = new OpenerRun(owner, address, commands);
    run->TryNext();
}

void OpenAddress(QWidget* owner, const QString& address) {
    OpenAddressWith(owner, address, platform::launch_rules::OpenUrlCommands(address.toStdString()));
}

}  // namespace ordalis::ui
