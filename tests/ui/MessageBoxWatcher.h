#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

namespace ordalis::test {

// Answers every message box that opens while it lives (OK, or the chosen answer of a
// question) and remembers what each said, so window tests can run through modal boxes.
class MessageBoxWatcher : public QObject {
    Q_OBJECT
  public:
    struct Seen {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };

    explicit MessageBoxWatcher(QMessageBox::StandardButton answer = QMessageBox::Yes);

    const std::vector<Seen>& SeenBoxes() const { return seen_; }
    // True once a box with this text has been seen, waiting up to the time-out.
    bool WaitFor(const QString& text, int timeoutMilliseconds = 30000);
    // Whether any box has this text.
    bool Saw(const QString& text) const;
    // Stops answering, so a test can look at a box that stays open.
    void Pause(bool paused) { paused_ = paused; }

  private:
    void Poll();

    QMessageBox::StandardButton answer_;
    QTimer timer_;
    std::vector<Seen> seen_;
    bool paused_ = false;
};

}  // namespace ordalis::test
