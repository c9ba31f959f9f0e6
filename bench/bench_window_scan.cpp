// Scans a range from the desktop window, as a user does, and measures how responsive the
// window stays: the lateness of a 5 ms timer on the GUI thread during the scan (p50, p99,
// max) and the process's peak memory. Run inside the lab's scanner namespace on an X server.
// Usage: bench_window_scan START END THREADS
#include <sys/resource.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "net/Address.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "ui/app/DesktopSession.h"
#include "ui/dialogs/ScanInputDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/ResultListView.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both the period of the timer and the part of each gap that does not count as lateness.
constexpr int kTickMilliseconds = 5;

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_window_scan START END THREADS\n");
        return 2;
    }
    const ordalis::AddressNumber start = ordalis::AddressToNumber(argv[1]);
    const ordalis::AddressNumber end = ordalis::AddressToNumber(argv[2]);
    const int threads = std::atoi(argv[3]);
    char folder[] = "/tmp/ordalis-bench-window.XXXXXX";
    // Zero counts as a bad address. The folder is made last, so a bad range leaves none behind;
    // mkdtemp() writes the real name into the array.
    if (start == 0 || end == 0 || mkdtemp(folder) == nullptr) {
        std::fprintf(stderr, "bench_window_scan: bad range or no temporary folder\n");
        return 2;
    }
    // Set before the session starts, replacing any value from the caller's environment.
    setenv("ORDALIS_HOME", folder, 1);
    QApplication application(argc, argv);

    using namespace ordalis;
    ui::DesktopSession session;
    if (!session.Start()) {
        return 2;
    }
    ScanSettings& settings = session.Settings();
    settings.ThreadCount = threads;
    settings.ScanType = kScanTypeRange;
    settings.StartHostAddress = start;
    settings.EndHostAddress = end;
    settings.strHostName.clear();

    std::vector<double> lateness;
    Clock::time_point scanStarted;
    Clock::time_point scanEnded;
    {
        // The inner scope destroys the window before the session it takes its services from, and
        // before the folder is removed.
        ui::MainWindow window(session.Services());
        window.resize(1100, 760);
        window.show();

        // Answers the summary box as a user would.
        QTimer boxes;
        // A modal box runs an event loop of its own in which timers still fire, so this poll can
        // close it. It accepts any visible message box, not just the summary.
        QObject::connect(&boxes, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    box->accept();
                }
            }
        });
        boxes.start(100);

        QTimer tick;
        // Qt's default coarse timer may shift its ticks to save power, which would show up here as
        // lateness.
        tick.setTimerType(Qt::PreciseTimer);
        Clock::time_point last;
        bool started = false;
        // The first tick that sees the scan running only marks its start. Later ticks measure the
        // gap since the previous one, and the first tick after the scan marks its end and quits.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            if (window.Scanning()) {
                if (!started) {
                    started = true;
                    scanStarted = now;
                } else {
                    const double gap =
                        std::chrono::duration<double, std::milli>(now - last).count();
                    // A gap of 23 ms counts as 18 ms late; a tick that comes early, as after a
                    // late one, counts as 0.
                    lateness.push_back(std::max(0.0, gap - kTickMilliseconds));
                }
            } else if (started) {
                scanEnded = now;
                application.quit();
            }
            last = now;
        });
        tick.start(kTickMilliseconds);

        QTimer::singleShot(300, &window, [&window] {
            // Queued before OnStartScan(), so it can fire in the event loop of the input dialog
            // while that call is still waiting for an answer.
            QTimer::singleShot(0, &window.InputDialog(),
                               [&window] { window.InputDialog().accept(); });
            window.OnStartScan();
        });
        application.exec();
        // Printed inside the scope because the row count comes from the window's own list.
        std::printf("window scan of %s-%s with %d threads: %d hosts found in %.2f s\n", argv[1],
                    argv[2], threads, window.ResultList().RowCount(),
                    std::chrono::duration<double>(scanEnded - scanStarted).count());
    }
    std::printf(
        "GUI event-loop lateness during the scan: p50 %.2f ms, p99 %.2f ms, max %.2f ms "
        "(%zu ticks of %d ms)\n",
        Percentile(lateness, 0.50), Percentile(lateness, 0.99), Percentile(lateness, 1.0),
        lateness.size(), kTickMilliseconds);
    std::printf("peak memory: %.1f MB\n", PeakMegabytes());
    std::filesystem::remove_all(folder);
    return 0;
}
