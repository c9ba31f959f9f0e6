#include "app/CommandLineRun.h"

#include <cstring>
#include <future>

#include "app/CommandLineArgs.h"


#include "app/Usage.h"
#include "base/Format.h"
#include "base/OutputRoutes.h"
#include "base/Text.h"
#include "mail/ReportMail.h"
#include "scan/ScanDriver.h"
#include "scan/SystemProbes.h"
#include "store/ReportWriters.h"

namespace ordalis {

namespace {
constexpr std::size_t kMaxPathLength = 999;
// The driver and the notification thread run the list parse, the database, the reports and
// the mail: they get the system's default stack.
constexpr std::size_t kDefaultStack = 0;
}  // namespace

ExitStatus CommandLineRun::Run(int argc, const char* const* argv) {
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
    // A path longer than the run can hold is refused rather than cut to another file.
    if ((overwrite || append_) && std::strlen(argv[2]) <= kMaxPathLength) {
        output_.reset(std::fopen(argv[2], append_ ? "a+" : "w"));
    }
    if (!output_) {
        console_.ConsoleError(Format(
            "\n\n Error: Failed to create specified Output Report file (-o) [%s]. \n Please verify "
            "the file path/permissions or try running this application from cmd.exe (your "
            "script) as Administrator.",
            argv[2]));
        return kExitRefused;
    }
    // Appending to an empty or new file starts it like a new report (a CSV gets its header).
    appendToContent_ = append_ && std::fseek(output_.get(), 0, SEEK_END) == 0 &&
                       std::ftell(output_.get()) > 0;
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
    if (store_.InitScanStore(settings_.IsDatabaseEnabled, settings_.DatabaseFolderPath) == 0) {
        console_.ConsoleError(
            "\n\n Error: Failed to initialize Database. Either Database is not enabled or folder "
            "location is not set. \n\n Database storage is required. Please launch the Velmora "
            "GUI version and click on Settings to enable Database options.\n\n");
        return kExitFailed;
    }
    GatherLocalHostInfo(localHost_);

    if (inputKind_ == InputKind::ListFile) {
        if (std::strlen(inputValue) > kMaxPathLength || !FileExists(inputValue)) {
            console_.ConsoleError(Format(
                "\n\n Error: Specified input file (%s) does not exist. Please check & specify "
                "full file path.",
                inputValue));
            return kExitRefused;
        }
        listFilePath_ = inputValue;
        return kExitCompleted;
    }
    return CheckHostArgument(inputValue);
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

ExitStatus CommandLineRun::ScanAndReport() {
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
    console_.SetConsoleColour(kConsoleBrightWhite);

    probes_ = std::make_unique<SystemProbes>();
    ScanCompletion completion;
    platform::Thread driver;
    platform::Thread notification;
    const bool started = StartScan(completion, driver, notification);
    notification.Join();  // it ends only after the driver has ended

    console_.SetConsoleColour(kConsoleBrightGreen);
    ExitStatus status = kExitCompleted;
    if (state_.found > 0) {
        status = WriteReportFile();
        console_.ConsolePrint(
            Format("\n Scan Database File: %s ", store_.CurrentScanDatabasePath().c_str()));
        console_.ConsolePrint("\n\n");
    }
    output_.reset();
    console_.SetConsoleColour(saved);
    if (!started) {
        return kExitFailed;
    }
    // A list file that gave no address is refused input.
    if (inputKind_ == InputKind::ListFile && state_.total == 0) {
        return kExitRefused;
    }
    return status;
}

void CommandLineRun::PrintParameters() {
    console_.ConsolePrint("\n\n MAC IP Scan Parameters");
    console_.ConsolePrint("\n ===============================");
    if (inputKind_ == InputKind::ListFile) {
        console_.ConsolePrint("\n\n Scan Type: File IP List");
        console_.ConsolePrint(Format("\n IP/Domain List File Path: %s", listFilePath_.c_str()));
    } else {
        console_.ConsolePrint(Format("\n\n Scan Type: %s ",
                                     singleHost_ == 1 ? "Single Host" : "Network"));
        console_.ConsolePrint(Format("\n Start IP Address: %s", NumberToAddress(start_).c_str()));
        console_.ConsolePrint(Format("\n End IP Address: %s", NumberToAddress(end_).c_str()));
    }
    console_.ConsolePrint(Format("\n Output Report File (%s): %s ",
                                 ReportFormatName(reportFormat_), outputPath_.c_str()));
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
    stopFlag_ = 0;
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
    const ScanContext context{
        settings_, localHost_, manufacturers_, *probes_, store_, state_, currentScanReport_,
        [this](const ScanReportRow& row) {
            SendScanReportEmail(settings_, row, store_.CurrentScanDatabasePath(), console_);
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
    const ReportSource source{store_.CurrentScanDatabasePath(), currentScanReport_};
    // The writer closes the stream, for a database copy before copying over the path.
    if (WriteReport(output_.release(), outputPath_, reportFormat_, appendToContent_ ? 1 : 0,
                    source) ==
        1) {
        console_.ConsolePrint(Format("\n Scan Report File:   %s ", outputPath_.c_str()));
        return kExitCompleted;
    }
    console_.ConsoleError(Format(
        "\n\nFailed to generate scan report file [%s].\nMake sure you have proper permissions "
        "or try running as Administrator",
        outputPath_.c_str()));
    return kExitFailed;
}

}  // namespace ordalis
