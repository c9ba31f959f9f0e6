#include "app/CommandLineRun.h"

#include "app/CommandLineArgs.h"
#include "app/Usage.h"
#include "net/Format.h"
#include "net/OutputRoutes.h"
#include "net/Text.h"

namespace ordalis {

namespace {
constexpr std::size_t kMaxPathLength = 999;
}  // namespace

ExitStatus CommandLineRun::Run(int argc, const char* const* argv) {
    if (const ExitStatus status = CheckOptions(argc, argv); status != kExitCompleted) {
        return status;
    }
    return Prepare(argv[4]);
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
    if (overwrite || append_) {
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
    outputPath_ = CutText(argv[2], kMaxPathLength);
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
        if (!FileExists(inputValue)) {
            console_.ConsoleError(Format(
                "\n\n Error: Specified input file (%s) does not exist. Please check & specify "
                "full file path.",
                inputValue));
            return kExitRefused;
        }
        listFilePath_ = CutText(inputValue, kMaxPathLength);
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

}  // namespace ordalis
