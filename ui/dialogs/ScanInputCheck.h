#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/AddressNumber.h"

namespace ordalis::ui {

// What the scan input dialog shows when Start Scan is pressed.
struct ScanInputState {
    bool singleHostChecked = false;
    bool networkChecked = false;
    bool fileChecked = false;
    std::string_view text;  // as typed, untrimmed
    AddressNumber startAddress = 0;
    AddressNumber endAddress = 0;
};

// The dialog's results after the check; message is empty exactly when accepted.
struct ScanInputResult {
    bool fileSelected = false;
    bool singleHostSelected = false;
    bool networkSelected = false;
    AddressNumber startAddress = 0;
    AddressNumber endAddress = 0;
    AddressNumber resolvedAddress = 0;  // address of a looked-up host name, else 0
    std::int32_t scanType = 0;
    std::string text;  // trimmed
    bool accepted = false;
    std::string message;  // shown with the warning icon when not accepted
};

using FileExistsFunction = std::function<bool(const std::string& path)>;
using HostLookupFunction = std::function<bool(std::string_view name, AddressNumber& address)>;

// The Start Scan check: decides from the input alone whether a scan may start. The lookup is
// called only for a single host typed as a name.
ScanInputResult CheckScanInput(const ScanInputState& input, const FileExistsFunction& fileExists,
                               const HostLookupFunction& forwardLookup);

}  // namespace ordalis::ui
