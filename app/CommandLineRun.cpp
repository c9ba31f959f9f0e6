#include "app/CommandLineRun.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>

#include "app/CommandLineArgs.h"
#include "app/ConsoleRoutes.h"
#include "app/Usage.h"
#include "base/Format.h"
#include "base/OutputRoutes.h"
#include "base/Text.h"
#include "mail/ReportMail.h"
#include "platform/PrivateTempFolder.h"
#include "platform/RawSockets.h"
#include "platform/ReplacementFile.h"
#include "platform/StopSignals.h"
#include "scan/ScanDriver.h"
#include "scan/ScanReportSource.h"
#include "scan/SystemProbes.h"
#include "store/ReportWriters.h"

namespace ordalis {

namespace {
constexpr std::size_t kMaxPathLength = 999;
// The driver and the notification thread run the list parse, the database, the reports and
// the mail: they get the system's default stack.
constexpr std::size_t kDefaultStack = 0;

// The path with the links of its existing part resolved, for comparing where files land.
std::filesystem::path Landing(const std::string& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path(path).lexically_normal() : resolved;
}

// A name the store gives its scan files: "scan_db_" ... ".db".
bool IsScanFileName(const std::string& name) {
    return name.size() > 11 && name.starts_with("scan_db_") && name.ends_with(".db");
}
}  // namespace

int CommandLineRun::Run(int argc, const char* const* argv) {
    if (const ExitStatus status = CheckOptions(argc, argv); status != kExitCompleted) {
        return status;
    }
    if (const ExitStatus status = Prepare(argv[4]); status != kExitCompleted) {
        return status;
    }
    return ScanAndReport();
}

void CommandLineRun::Refuse(const std::string& message, bool withUsage) {
    console_.ConsoleError(message);
    if (withUsage) {
        PrintUsage(console_);
    }
}

ExitStatus CommandLineRun::CheckOptions(int argc, const char* const* argv) {
    start_ = end_ = 0;
    singleHost_ = 1;
    stopFlag_ = 0;
    listFilePath_.clear();
    if (argc < 5) {
        PrintUsage(console_);
        return kExitRefused;
    }
    const std::string option = argv[1];
    const bool overwrite = EqualsIgnoringCase(option, "-o");
    append_ = EqualsIgnoringCase(option, "-oo");
    // A path longer than the run can hold is refused rather than cut to another file. The
    // report is only checked for now: it is written once the scan is over, so a refused run
    // or a failed scan leaves an older report as it was.
    if ((overwrite || append_) && std::strlen(argv[2]) <= kMaxPathLength) {
        if (const std::string link = platform::RefusedLinkOf(argv[2]); !link.empty()) {
            console_.ConsoleError(Format(
                "\n\n Error: The Output Report file (-o) [%s] leads through the symbolic link "
                "[%s], which is not followed: it lies in a folder that everybody may write and "
                "belongs to another user. Please give the path of the file itself.",
                argv[2], link.c_str()));
            return kExitRefused;
        }
    }
    if (!(overwrite || append_) || std::strlen(argv[2]) > kMaxPathLength ||
        !CanWriteReport(argv[2], append_ ? 1 : 0)) {
        console_.ConsoleError(Format(
            "\n\n Error: Failed to create specified Output Report file (-o) [%s]. \n Please verify "
            "the file path/permissions or try running this application from cmd.exe (your "
            "script) as Administrator.",
            VisibleControlCharacters(argv[2]).c_str()));
        return kExitRefused;
    }
    outputPath_ = argv[2];
    reportFormat_ = ReportFormatForPath(outputPath_);
    const std::string inputSwitch = argv[3];
    if (EqualsIgnoringCase(inputSwitch, "-h")) {
        inputKind_ = InputKind::HostOrRange;
    } else if (EqualsIgnoringCase(inputSwitch, "-f")) {
        inputKind_ = InputKind::ListFile;
    } else {
        Refuse("\n\n Error: Output file is not specified with -o option", true);
        return kExitRefused;
    }
    return kExitCompleted;
}

ExitStatus CommandLineRun::Prepare(const char* inputValue) {
    SetDefaultSettings(settings_, localHost_.network, localHost_.LocalHostName);
    if (!LoadSettings(settings_, localHost_.network, console_)) {
        return kExitFailed;
    }
    if (settings_.loadWarning.Present()) {
        // One line on standard error; the file itself is left as it is.
        std::fprintf(stderr, "%s\n", settings_.loadWarning.Text().c_str());
        std::fflush(stderr);
    }
    if (store_.InitScanStore(settings_.IsDatabaseEnabled, settings_.DatabaseFolderPath) == 0) {
        console_.ConsoleError(
            "\n\n Error: Failed to initialize Database. Either Database is not enabled or folder "
            "location is not set. \n\n Database storage is required. Please launch the Velmora "
            "GUI version and click on Settings to enable Database options.\n\n");
        return kExitFailed;
    }
    if (const ExitStatus status = CheckReportIsNotAStoreFile(); status != kExitCompleted) {
        return status;
    }
    GatherLocalHostInfo(localHost_);

    if (inputKind_ == InputKind::ListFile) {
        if (std::strlen(inputValue) > kMaxPathLength || !FileExists(inputValue)) {
            console_.ConsoleError(Format(
                "\n\n Error: Specified input file (%s) does not exist. Please check & specify "
                "full file path.",
                VisibleControlCharacters(inputValue).c_str()));
            return kExitRefused;
        }
        listFilePath_ = inputValue;
        return kExitCompleted;
    }
    return CheckHostArgument(inputValue);
}

ExitStatus CommandLineRun::CheckReportIsNotAStoreFile() {
    const std::filesystem::path report = Landing(outputPath_);
    std::error_code notTheSame;
    if (report == Landing(settings_.settingsFilePath) ||
        std::filesystem::equivalent(outputPath_, settings_.settingsFilePath, notTheSame)) {
        console_.ConsoleError(
            Format("\n\n Error: The Output Report file (-o) [%s] is the settings file [%s]; a "
                   "report never replaces it. Please choose another report file.",
                   outputPath_.c_str(), settings_.settingsFilePath.c_str()));
        return kExitRefused;
    }
    // The scan file's name is known only once the scan starts: any scan file name in the
    // database folder is refused, so neither this scan's file nor an older one is replaced.
    std::string folder = store_.DatabaseFolder();
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (!folder.empty() && IsScanFileName(report.filename().string()) &&
        report.parent_path() == Landing(folder)) {
        console_.ConsoleError(Format(
            "\n\n Error: The Output Report file (-o) [%s] is a scan database file of the "
            "database folder [%s]; a report never replaces one. Please choose another report "
            "file.",
            outputPath_.c_str(), folder.c_str()));
        return kExitRefused;
    }
    return kExitCompleted;
}

ExitStatus CommandLineRun::CheckHostArgument(const std::string& text) {
    static constexpr char kInvalidAddress[] = "\n\n Error: Invalid IP address is specified.";
    static constexpr char kInvalidRange[] = "\n\n Error: Invalid IP address range is specified.";
    static constexpr AddressNumber kAllOnes = 0xFFFFFFFFU;
    if (!IsValidHostArgument(text)) {
        Refuse(kInvalidAddress, true);
        return kExitRefused;
    }
    const std::size_t hyphen = text.find('-');
    if (hyphen == std::string::npos) {
        singleHost_ = 1;
        start_ = end_ = AddressToNumber(text);
        if (start_ == 0 || start_ == kAllOnes) {
            Refuse(kInvalidAddress, true);
            return kExitRefused;
        }
        return kExitCompleted;
    }
    singleHost_ = 0;
    start_ = AddressToNumber(text.substr(0, hyphen));
    end_ = AddressToNumber(text.substr(hyphen + 1));
    // A range must also stay within one first octet, as every other input of ranges demands.
    if (start_ == 0 || end_ == 0 || start_ == kAllOnes || end_ == kAllOnes ||
        (IsOrderedRange(start_, end_) && !IsWithinOneFirstOctet(start_, end_))) {
        Refuse(kInvalidRange, true);
        return kExitRefused;
    }
    if (!IsOrderedRange(start_, end_)) {
        Refuse("\n\n Error: 'Start IP address' should not be greater than 'End IP address'.",
               false);
        return kExitRefused;
    }
    return kExitCompleted;
}

int CommandLineRun::ScanAndReport() {
    // From here on an interrupt stops the scan through its stop flag, so the scan database is
    // finished and the report of the hosts found so far is written; a second one ends at once.
    const platform::StopSignals stopSignals([this](int) { stopFlag_.store(1); },
                                            [this] { EndAtOnce(); });
    if (!manufacturers_.LoadManufacturerList()) {
        console_.ConsoleError(
            "\n\n Error: Failed to extract MAC Manufacturer list. Please restart your computer "
            "and try again");
        return kExitFailed;
    }
    PrintBanner(console_);
    const int saved = console_.GetConsoleColour();
    console_.SetConsoleColour(kConsoleBrightGreen);
    PrintParameters();
    if (const std::string notice = platform::RawSocketFallbackNotice(); !notice.empty()) {
        console_.ConsolePrint(notice);
    }
    console_.SetConsoleColour(kConsoleBrightWhite);

    probes_ = std::make_unique<SystemProbes>();
    ScanCompletion completion;
    platform::Thread driver;
    platform::Thread notification;
    // A stop asked for before the scan starts means no scan at all.
    const bool started = stopFlag_.load() == 0 && StartScan(completion, driver, notification);
    notification.Join();  // it ends only after the driver has ended
    const int interruption = stopSignals.FirstSignal();

    console_.SetConsoleColour(kConsoleBrightGreen);
    if (interruption != 0) {
        console_.ConsolePrint(!started ? "\n\n Scan interrupted before it started: the report "
                                         "file was left as it was.\n"
                              : state_.found > 0
                                  ? "\n\n Scan interrupted: the report holds the hosts found "
                                    "until then.\n"
                                  : "\n\n Scan interrupted before a host was found: the report "
                                    "file was left as it was.\n");
    }
    const bool listRefused = inputKind_ == InputKind::ListFile && state_.total == 0;
    ExitStatus status = kExitCompleted;
    if (state_.found > 0) {
        status = WriteReportFile();
        // A scan that could not be stored was reported from its records: no file to name.
        if (const std::string database = store_.CurrentScanDatabasePath(); !database.empty()) {
            console_.ConsolePrint(
                Format("\n Scan Database File: %s ", VisibleControlCharacters(database).c_str()));
        }
        console_.ConsolePrint("\n\n");
    } else if (started && interruption == 0 && !listRefused && !state_.Failed()) {
        // A scan that ran to its end without finding a host leaves an empty report (with
        // "-oo" the existing file as it was).
        status = WriteEmptyReportFile();
    }
    // A stop signal that came while the report was written let the report be finished (it is
    // put in place whole or not at all); the run still ends as the signal asks.
    const int lateInterruption = interruption != 0 ? interruption : stopSignals.FirstSignal();
    if (interruption == 0 && lateInterruption != 0) {
        console_.ConsolePrint(
            "\n\n Interrupted after the scan: the report was finished before the run ended.\n");
    }
    console_.SetConsoleColour(saved);
    if (lateInterruption != 0) {
        return 128 + lateInterruption;
    }
    if (!started) {
        return kExitFailed;
    }
    if (listRefused) {
        return kExitRefused;  // a list file that gave no address is refused input
    }
    // A scan that missed addresses or did not store all it found has told why; its report
    // (when written) may lack hosts. One that could not be stored at all has its report, from
    // what it found, but not the stored scan that was asked for.
    if (status == kExitCompleted &&
        (state_.Failed() || state_.databaseNotCreated || state_.Stopped())) {
        return kExitFailed;
    }
    // Every address was probed, but some worker threads were refused: said, and not success.
    if (status == kExitCompleted && state_.Degraded()) {
        return kExitDegraded;
    }
    return status;
}

void CommandLineRun::EndAtOnce() {
    // No destructor runs after this: the report's temporary file goes now, and the console
    // gets its own colours back without waiting for a write in progress.
    platform::RemoveTemporaryFilesNow();
    // The mail's reports hold the network's inventory: they go with their folder.
    platform::RemovePrivateTempFoldersNow();
    console_.ResetColourAtOnce();
}

void CommandLineRun::PrintParameters() {
    console_.ConsolePrint("\n\n MAC IP Scan Parameters");
    console_.ConsolePrint("\n ===============================");
    if (inputKind_ == InputKind::ListFile) {
        console_.ConsolePrint("\n\n Scan Type: File IP List");
        console_.ConsolePrint(Format("\n IP/Domain List File Path: %s",
                                     VisibleControlCharacters(listFilePath_).c_str()));
    } else {
        console_.ConsolePrint(
            Format("\n\n Scan Type: %s ", singleHost_ == 1 ? "Single Host" : "Network"));
        console_.ConsolePrint(Format("\n Start IP Address: %s", NumberToAddress(start_).c_str()));
        console_.ConsolePrint(Format("\n End IP Address: %s", NumberToAddress(end_).c_str()));
    }
    console_.ConsolePrint(Format("\n Output Report File (%s): %s ", ReportFormatName(reportFormat_),
                                 VisibleControlCharacters(outputPath_).c_str()));
}

bool CommandLineRun::StartScan(ScanCompletion& completion, platform::Thread& driver,
                               platform::Thread& notification) {
    // The notification thread waits for the completion signal, then for the driver thread.
    if (!notification.Start(
            [&completion, &driver, this] {
                completion.Wait();
                driver.Join();
                stopFlag_ = 0;
            },
            kDefaultStack)) {
        console_.ConsoleError("\n\n Error: Failed to create scan notification thread \n\n");
        return false;
    }
    target_ = ScanTarget{};
    target_.owner = &console_;
    target_.stopFlag = &stopFlag_;
    const bool listScan = inputKind_ == InputKind::ListFile;
    if (listScan) {
        target_.listFilePath = listFilePath_;
    } else {
        target_.start = start_;
        target_.end = end_;
        target_.singleHost = singleHost_;
    }
    const ScanContext context{settings_,
                              localHost_,
                              manufacturers_,
                              *probes_,
                              store_,
                              state_,
                              records_,
                              currentScanReport_,
                              [this](const ScanReportRow& row) {
                                  SendScanReportEmail(settings_, row,
                                                      store_.CurrentScanDatabasePath(), console_);
                              }};
    // The driver starts once the in-progress line is out, so that line comes first.
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    if (!driver.Start(
            [context, listScan, started, &completion, this] {
                started.wait();
                if (listScan) {
                    ListScanDriver(context, target_, &completion);
                } else {
                    RangeScanDriver(context, target_, &completion);
                }
            },
            kDefaultStack)) {
        console_.ConsoleError("\n\n Error: Failed to start main certificate scanner thread\n\n");
        completion.Signal();
        return false;
    }
    console_.ConsolePrint("\n\n\n MAC IP Scanning is in progress, please wait...\n\n");
    go.set_value();
    return true;
}

ExitStatus CommandLineRun::WriteReportFile() {
    // A scan file that refused some hosts would give a report without them.
    ReportSource source =
        ReportSourceOfScan(store_, records_, currentScanReport_, !state_.hostsNotStored.load());
    if (source.hosts) {
        // A copy made from the hosts found says how the scan ended, as its own file would.
        source.outcome = ScanOutcomeRecord{state_.outcome, state_.probed, state_.total, true};
    }
    ReportFailure failure = ReportFailure::kNone;
    StoredScanError readError;
    if (WriteReport(outputPath_, reportFormat_, append_ ? 1 : 0, source, &failure, &readError) ==
        1) {
        console_.ConsolePrint(
            Format("\n Scan Report File:   %s ", VisibleControlCharacters(outputPath_).c_str()));
        return kExitCompleted;
    }
    if (failure == ReportFailure::kReadFailed) {
        console_.ConsoleError(Format(
            "\n\nFailed to generate scan report file [%s].\nThe scan database [%s] could not be "
            "read to its end (the file may be damaged), so no report was written.\nCause: %s",
            VisibleControlCharacters(outputPath_).c_str(),
            VisibleControlCharacters(source.databasePath).c_str(),
            VisibleControlCharacters(readError.reason).c_str()));
        return kExitFailed;
    }
    if (failure == ReportFailure::kCannotRead) {
        console_.ConsoleError(
            Format("\n\nFailed to generate scan report file [%s].\nThe scan database [%s] "
                   "cannot be read (%s), so no report was written.",
                   VisibleControlCharacters(outputPath_).c_str(),
                   VisibleControlCharacters(source.databasePath).c_str(),
                   VisibleControlCharacters(readError.Cause()).c_str()));
        return kExitFailed;
    }
    console_.ConsoleError(Format(
        "\n\nFailed to generate scan report file [%s].\nMake sure you have proper permissions "
        "or try running as Administrator",
        VisibleControlCharacters(outputPath_).c_str()));
    return kExitFailed;
}

ExitStatus CommandLineRun::WriteEmptyReportFile() {
    if (WriteEmptyReport(outputPath_, append_ ? 1 : 0) == 1) {
        return kExitCompleted;
    }
    console_.ConsoleError(Format(
        "\n\nFailed to generate scan report file [%s].\nMake sure you have proper permissions "
        "or try running as Administrator",
        VisibleControlCharacters(outputPath_).c_str()));
    return kExitFailed;
}

}  // namespace ordalis
