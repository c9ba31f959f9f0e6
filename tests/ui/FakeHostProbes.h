#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "net/Address.h"
#include "scan/HostProbes.h"

namespace ordalis::test {

// Probes that answer from a table at once, or hold every ARP question at a gate until the
// test opens it, so a window test can look at a scan while it runs.
class FakeHostProbes : public HostProbes {
  public:
    struct Device {
        std::string mac;
        std::string name;
    };

    void Add(const std::string& address, Device device) { devices_[address] = std::move(device); }
    void Remove(const std::string& address) { devices_.erase(address); }
    void CloseGate() {
        std::lock_guard lock(mutex_);
        gateOpen_ = false;
    }
    void OpenGate() {
        {
            std::lock_guard lock(mutex_);
            gateOpen_ = true;
        }
        opened_.notify_all();
    }

    // How many questions the closed gate holds now.
    int Held() {
        std::lock_guard lock(mutex_);
        return held_;
    }

    bool PingHost(std::string_view, int) override { return true; }
    bool GetMacAddress(std::string_view address, std::string& mac) override {
        {
            std::unique_lock lock(mutex_);
            ++held_;
            opened_.wait(lock, [this] { return gateOpen_; });
            --held_;
        }
        const auto found = devices_.find(std::string(address));
        if (found == devices_.end()) {
            mac.clear();
            return false;
        }
        mac = found->second.mac;
        return true;
    }
    bool ReverseLookup(std::string_view address, std::string& name,
                       const std::atomic<int>*) override {
        const auto found = devices_.find(std::string(address));
        if (found == devices_.end() || found->second.name.empty()) {
            name = "Unknown";
            return false;
        }
        name = found->second.name;
        return true;
    }
    bool ForwardLookup(std::string_view name, AddressNumber& address) override {
        for (const auto& [text, device] : devices_) {
            if (device.name == name) {
                address = AddressToNumber(text);
                return true;
            }
        }
        return false;
    }

  private:
    std::map<std::string, Device> devices_;  // filled before a scan starts
    std::mutex mutex_;
    std::condition_variable opened_;
    bool gateOpen_ = true;
    int held_ = 0;
};

}  // namespace ordalis::test
