#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/ExitStatus.h"
#include "base/ScanTarget.h"
#include "net/LocalHostInfo.h"
#include "platform/Thread.h"
#include "scan/HostProbes.h"
#include "scan/HostRecords.h"
#include "scan/ManufacturerList.h"
#include "scan/ScanCompletion.h"
#include "scan/ScanState.h"
#include "store/ScanStore.h"
#include "store/Settings.h"

namespace ordalis {

class ConsoleRoutes;

// One command-line scan, from the checked arguments to the report file.
class CommandLineRun {
  public:
    explicit CommandLineRun(ConsoleRoutes& console) : console_(console) {}

    // Runs with the program's arguments and returns the process exit status: an ExitStatus,
    // or 128 plus the signal number when an interrupt or a termination request stopped the
    // scan (the report of the hosts found until then is still written).
    int Run(int argc, const char* const* argv);

  private:
    enum class InputKind { HostOrRange, ListFile };

    ExitStatus CheckOptions(int argc, const char* const* argv);
    ExitStatus Prepare(const char* inputValue);
    int ScanAndReport();
    void PrintParameters();
    bool StartScan(ScanCompletion& completion, platform::Thread& driver,
                   platform::Thread& notification);
    ExitStatus WriteReportFile();
    ExitStatus WriteEmptyReportFile();
    void EndAtOnce();
    ExitStatus CheckHostArgument(const std::string& text);
    // Refuses a report path that names the settings file or a scan database file.
    ExitStatus CheckReportIsNotAStoreFile();
    void Refuse(const std::string& message, bool withUsage);

    ConsoleRoutes& console_;
    ScanSettings settings_;
    LocalHostInfo localHost_;
    ScanStore store_;
    ManufacturerList manufacturers_;
    std::unique_ptr<HostProbes> probes_;
    ScanState state_;
    HostRecordTable records_;
    ScanReportRow currentScanReport_;
    ScanTarget target_;

    std::string outputPath_;
    std::int32_t reportFormat_ = 1;
    bool append_ = false;
    InputKind inputKind_ = InputKind::HostOrRange;
    AddressNumber start_ = 0;
    AddressNumber end_ = 0;
    std::int32_t singleHost_ = 1;
    std::atomic<int> stopFlag_{0};
    std::string listFilePath_;
};

}  // namespace ordalis
