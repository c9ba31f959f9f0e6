#pragma once

#include <string>

#include "tests/support/NamespaceLab.h"

namespace ordalis::test {

// A second device on a namespace lab's bridge that holds the address of a lab host with a MAC
// of its own, so that two devices answer ARP for one address. It lives in a namespace of the
// lab's own naming (NAME-h<number>), so the lab's take-down removes it too; the destructor
// removes it at once.
class DuplicateAddressHost {
  public:
    // The MAC of the duplicate, upper case as our MAC text.
    static constexpr const char* kMac = "02:4C:41:44:55:50";

    // Builds it for the address; throws std::runtime_error with the tools' output on failure.
    DuplicateAddressHost(const NamespaceLab& lab, const std::string& address);
    ~DuplicateAddressHost();
    DuplicateAddressHost(const DuplicateAddressHost&) = delete;
    DuplicateAddressHost& operator=(const DuplicateAddressHost&) = delete;

    const std::string& Address() const { return address_; }
    std::string Mac() const { return kMac; }

  private:
    std::string namespace_;
    std::string address_;
};

}  // namespace ordalis::test
