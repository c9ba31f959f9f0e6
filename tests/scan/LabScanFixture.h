#pragma once

// A fixture for scans against the namespace lab, in this process: the real probes (watched),
// the lab with its hosts, and a scan database folder of its own for every scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "net/LocalHostInfo.h"
#include "platform/Thread.h"
#include "scan/HostProbes.h"
#include "scan/HostRecords.h"
#include "scan/ManufacturerList.h"
#include "scan/ScanContext.h"
#include "scan/SystemProbes.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RecordingRoutes.h"
#include "tests/support/TempFolder.h"

namespace ordalis::scan_test {

// The real probes, noting every address the engine asks about and every call that began
// after the stop flag was set, by thread.
class WatchedProbes : public HostProbes {
  public:
    explicit WatchedProbes(const std::atomic<int>& stopFlag,
                           platform::ThreadStarter& arpThreads = platform::SystemThreadStarter())
        : stopFlag_(stopFlag), real_(platform::ArpMethod::kAutomatic, arpThreads) {}

    bool PingHost(std::string_view address, int timeoutMilliseconds) override {
        Note(pinged_, address);
        return real_.PingHost(address, timeoutMilliseconds);
    }
    bool GetMacAddress(std::string_view address, std::string& mac) override {
        Note(arped_, address);
        return real_.GetMacAddress(address, mac);
    }
    // A host that answered is noted as asked for its MAC; one that did not, as pinged only.
    bool DetectHost(std::string_view address, int timeoutMilliseconds, std::string& mac) override {
        Note(pinged_, address);
        const bool found = real_.DetectHost(address, timeoutMilliseconds, mac);
        if (found) {
            const std::lock_guard lock(mutex_);
            ++arped_[std::string(address)];
        }
        return found;
    }
    bool ReverseLookup(std::string_view address, std::string& name,
                       const std::atomic<int>* stopFlag) override {
        Note(lookedUp_, address);
        return real_.ReverseLookup(address, name, stopFlag);
    }
    bool ForwardLookup(std::string_view name, AddressNumber& address) override {
        return real_.ForwardLookup(name, address);
    }
    void PrepareScan(const std::vector<std::pair<AddressNumber, AddressNumber>>& ranges) override {
        real_.PrepareScan(ranges);
    }
    void FinishScan() override { real_.FinishScan(); }
    bool ArpReceiverFailed() const override { return real_.ArpReceiverFailed(); }

    // How often each address was asked, per probe.
    std::map<std::string, int> Pinged() const { return Copy(pinged_); }
    std::map<std::string, int> Arped() const { return Copy(arped_); }
    std::map<std::string, int> LookedUp() const { return Copy(lookedUp_); }
    std::map<std::thread::id, int> CallsAfterStop() const {
        const std::lock_guard lock(mutex_);
        return callsAfterStop_;
    }

  private:
    void Note(std::map<std::string, int>& calls, std::string_view address) {
        const bool afterStop = stopFlag_.load() == 1;
        const std::lock_guard lock(mutex_);
        ++calls[std::string(address)];
        if (afterStop) {
            ++callsAfterStop_[std::this_thread::get_id()];
        }
    }
    std::map<std::string, int> Copy(const std::map<std::string, int>& calls) const {
        const std::lock_guard lock(mutex_);
        return calls;
    }

    const std::atomic<int>& stopFlag_;
    SystemProbes real_;
    mutable std::mutex mutex_;
    std::map<std::string, int> pinged_, arped_, lookedUp_;
    std::map<std::thread::id, int> callsAfterStop_;
};

// Everything one scan reads and leaves: its own settings, database folder, counters, output
// and probes.
struct LabScan {
    ScanSettings settings;
    ScanStore store;
    ScanState state;
    HostRecordTable records;
    ScanReportRow current;
    std::vector<ScanReportRow> mailed;
    std::atomic<int> stop{0};
    std::unique_ptr<test::RecordingRoutes> routes;
    std::unique_ptr<WatchedProbes> probes;
    int result = -2;
    double seconds = 0;
};

class LabScanFixture : public ::testing::Test {
  protected:
    // The lab's own hosts and as many more as asked, some answering ARP late.
    explicit LabScanFixture(int extraHosts = 0, int sleepyHosts = 0, int arpDelayMilliseconds = 0)
        : extraHosts_(extraHosts),
          sleepyHosts_(sleepyHosts),
          arpDelayMilliseconds_(arpDelayMilliseconds) {}

    void SetUp() override {
        std::string whyNot;
        if (!test::NamespaceLab::CanRun(&whyNot)) {
            GTEST_SKIP() << whyNot;
        }
        lab_ = std::make_unique<test::NamespaceLab>(std::string{}, extraHosts_, sleepyHosts_,
                                                    arpDelayMilliseconds_);
        ASSERT_TRUE(manufacturers_.LoadManufacturerList());
    }

    // Runs the body on a thread inside the lab, once the local facts were gathered there:
    // the scanner's address, and the lab's broadcast address as the one to skip.
    void InsideLab(const std::function<void()>& body) {
        std::string whyNot;
        ASSERT_TRUE(lab_->RunInside(
            [&] {
                ASSERT_EQ(GatherLocalHostInfo(localHost_), 1);
                ASSERT_EQ(localHost_.LocalHostAddress, lab_->ScannerAddress());
                ASSERT_EQ(localHost_.network.broadcast, AddressToNumber(lab_->Broadcast()));
                body();
            },
            &whyNot))
            << whyNot;
    }

    // A scan with the default settings, storing into a folder of its own.
    std::unique_ptr<LabScan> NewScan(bool consoleMode = true) {
        auto scan = std::make_unique<LabScan>();
        SetDefaultSettings(scan->settings, localHost_.network, localHost_.LocalHostName);
        scan->settings.DatabaseFolderPath = folder_.File("scan" + std::to_string(++scans_)) + "/";
        scan->store.InitScanStore(1, scan->settings.DatabaseFolderPath);
        scan->routes = std::make_unique<test::RecordingRoutes>(consoleMode);
        scan->probes = std::make_unique<WatchedProbes>(scan->stop);
        return scan;
    }

    // The lab hosts in the set, the scanner among them (its own address answers ping and ARP
    // like any device on the link; it has no vendor and no name), by address text.
    std::map<std::string, test::NamespaceLab::Host> LabHostsIn(
        const std::function<bool(AddressNumber)>& inScan) const {
        std::vector<test::NamespaceLab::Host> all = lab_->Hosts();
        test::NamespaceLab::Host scanner;
        scanner.address = lab_->ScannerAddress();
        scanner.mac = lab_->ScannerMac();
        scanner.answersPing = true;
        all.push_back(scanner);
        std::map<std::string, test::NamespaceLab::Host> hosts;
        for (const test::NamespaceLab::Host& host : all) {
            if (inScan(AddressToNumber(host.address))) {
                hosts[host.address] = host;
            }
        }
        return hosts;
    }

    // A ScanData row as the database should hold it for the host with this name.
    static std::string StoredRow(const test::NamespaceLab::Host& host, const std::string& name) {
        std::string vendor = host.vendor;
        std::erase_if(vendor, [](char c) { return c == '"' || c == '\''; });
        return std::to_string(AddressToNumber(host.address)) + "|" + host.address + "|" + name +
               "|" + host.mac + "|" + vendor + "|||0";
    }

    test::TempFolder folder_;
    std::unique_ptr<test::NamespaceLab> lab_;
    ManufacturerList manufacturers_;
    LocalHostInfo localHost_;
    int scans_ = 0;

  private:
    const int extraHosts_;
    const int sleepyHosts_;
    const int arpDelayMilliseconds_;
};

}  // namespace ordalis::scan_test
