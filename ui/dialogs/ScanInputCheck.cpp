/*
 * Decides whether the dialog's input can start a scan and returns that input together with the
 * verdict. CheckScanInput copies the input into the result, sets the scan type and hands over to
 * the check for a range, a list file or a single host. The checks end in Accept or Reject, which
 * keep the flag and the message in step. The file test and the name lookup are passed in as
 * functions, so the caller decides how they are done.
 */
#include "ui/dialogs/ScanInputCheck.h"

#include <algorithm>

#include "base/Text.h"
#include "net/Address.h"
#include "platform/AddressText.h"

namespace ordalis::ui {

namespace {

constexpr std::size_t kMaxAddressTextLength = 15;
constexpr std::size_t kMaxHostNameLength = 100;  // names this long or longer are refused
constexpr AddressNumber kAllOnes = 0xFFFFFFFFU;

constexpr char kMissingRangeAddress[] = "Specify valid host address for scanning operation";
constexpr char kRangeTooWide[] =
    "Invalid IP address range is specified.You can scan 256*256*256 Hosts (*.*.0.0/8) at a "
    "time.\n\nExample of valid address range, 192.100.1.0-192.255.100.1";
constexpr char kRangeReversed[] = "'End Host Address' must be greater than 'Start Host Address'";
constexpr char kMissingListFile[] =
    "Specified 'IP List File' does not exist. Please verify the file path and make sure it is "
    "not used by other application";
constexpr char kMissingHost[] = "Specify valid host name or IP address for scanning operation.";
constexpr char kInvalidAddress[] =
    "Invalid IP address is specified. Please enter the valid hostname or IP address.";
constexpr char kHostNameTooLong[] =
    "Hostname length is greater than max allowed size. Please verify and specify correct hostname";
constexpr char kLookupFailed[] =
    "Failed to find the IP adddress for the specified hostname.\n\nPlease make sure you have "
    "specified valid hostname.";

bool LooksLikeAddress(std::string_view text) {
    return text.size() <= kMaxAddressTextLength &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

ScanInputResult Reject(ScanInputResult result, const char* message) {
    result.accepted = false;
    result.message = message;
    return result;
}

ScanInputResult Accept(ScanInputResult result) {
    result.accepted = true;
    result.message.clear();
    return result;
}

ScanInputResult CheckRange(ScanInputResult result) {
    if (result.startAddress == 0 || result.endAddress == 0) {
        return Reject(std::move(result), kMissingRangeAddress);
    }
    if (!IsWithinOneFirstOctet(result.startAddress, result.endAddress)) {
        return Reject(std::move(result), kRangeTooWide);
    }
    if (!IsOrderedRange(result.startAddress, result.endAddress)) {
        return Reject(std::move(result), kRangeReversed);
    }
    return Accept(std::move(result));
}

// A typed address replaces startAddress, while the address found for a name goes to
// resolvedAddress and leaves startAddress as it came in.
ScanInputResult CheckSingleHost(ScanInputResult result, const HostLookupFunction& forwardLookup) {
    if (result.text.empty()) {
        return Reject(std::move(result), kMissingHost);
    }
    if (LooksLikeAddress(result.text)) {
        // The system's own conversion: 0.0.0.0 converts, only the broadcast is refused.
        const auto address = platform::ParseIPv4(result.text);
        if (!address || *address == kAllOnes) {
            return Reject(std::move(result), kInvalidAddress);
        }
        result.startAddress = *address;
        return Accept(std::move(result));
    }
    // A name of 99 characters is still looked up; one of 100 is refused without a lookup.
    if (result.text.size() >= kMaxHostNameLength) {
        return Reject(std::move(result), kHostNameTooLong);
    }
    AddressNumber address = 0;
    // A missing lookup function counts as a failed lookup, and the address is kept only on
    // success.
    if (!forwardLookup || !forwardLookup(result.text, address)) {
        return Reject(std::move(result), kLookupFailed);
    }
    result.resolvedAddress = address;
    return Accept(std::move(result));
}

}  // namespace

ScanInputResult CheckScanInput(const ScanInputState& input, const FileExistsFunction& fileExists,
                               const HostLookupFunction& forwardLookup) {
    ScanInputResult result;
    result.singleHostSelected = input.singleHostChecked;
    result.networkSelected = input.networkChecked;
    result.fileSelected = input.fileChecked;
    result.text = std::string(TrimSpaces(input.text));
    result.startAddress = input.startAddress;
    result.endAddress = input.endAddress;

    // Set before the checks, so a refused result carries its scan type as well.
    if (input.singleHostChecked) {
        result.scanType = kScanTypeSingleHost;
    } else if (!input.fileChecked) {
        result.scanType = kScanTypeRange;
    } else {
        result.scanType = kScanTypeListFile;
    }

    if (input.networkChecked) {
        return CheckRange(std::move(result));
    }
    if (input.fileChecked) {
        // The path tested is the trimmed text; without a test function the file counts as missing.
        if (fileExists && fileExists(result.text)) {
            return Accept(std::move(result));
        }
        return Reject(std::move(result), kMissingListFile);
    }
    return CheckSingleHost(std::move(result), forwardLookup);
}

}  // namespace ordalis::ui
