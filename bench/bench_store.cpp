// Storing a scan's found hosts alone: HOSTS rows from THREADS threads at once into a new scan
// file in FOLDER, once committed one row at a time (InsertScanData, as every host was stored
// before batching) and once in batches (QueueScanData, then CommitScanData at the end). Prints
// the time to store, rows per second and the write transactions of the file.
// Usage: bench_store [HOSTS] [THREADS] [FOLDER]   (defaults: 1000, 200, /var/tmp)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Format.h"
#include "store/ScanStore.h"

namespace {

std::uint32_t FileChangeCounter(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[28] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    return static_cast<std::uint32_t>(header[24]) << 24 | header[25] << 16 | header[26] << 8 |
           header[27];
}

ordalis::HostResult Host(int i) {
    ordalis::HostResult host;
    host.addressNumber = 0x0AD50000 + i;
    host.addressText = ordalis::Format("10.213.%d.%d", i / 256, i % 256);
    host.hostName = ordalis::Format("host-%d.lab", i);
    host.macAddress = ordalis::Format("DC:A6:32:00:%02X:%02X", (i / 256) & 0xFF, i % 256);
    host.manufacturer = "Raspberry Pi Trading Ltd";
    return host;
}

}  // namespace

int main(int argc, char** argv) {
    const int hosts = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 200;
    const std::string folder = std::string(argc > 3 ? argv[3] : "/var/tmp") + "/bench-store/";
    if (hosts <= 0 || threads <= 0) {
        std::fprintf(stderr, "usage: bench_store [HOSTS] [THREADS] [FOLDER]\n");
        return 2;
    }
    for (const bool batched : {false, true}) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        ordalis::ScanStore store;
        store.InitScanStore(1, folder);
        if (store.CreateScanDatabase() != 1) {
            std::fprintf(stderr, "bench_store: cannot make a scan file in %s\n", folder.c_str());
            return 1;
        }
        const std::string path = store.CurrentScanDatabasePath();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&store, t, threads, hosts, batched] {
                for (int i = t; i < hosts; i += threads) {
                    ordalis::HostResult host = Host(i);
                    if (batched) {
                        store.QueueScanData(host);
                    } else {
                        store.InsertScanData(host);
                    }
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        const std::size_t lost = store.CommitScanData().size();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        store.CloseScanDatabase();
        std::printf("store %d hosts from %d threads, %-22s %7.3f s  %9.0f rows/s  %5u commits%s\n",
                    hosts, threads, batched ? "in batches:" : "one commit per host:", seconds,
                    hosts / seconds, FileChangeCounter(path) - 1, lost != 0 ? " (rows lost!)" : "");
        std::filesystem::remove_all(folder, ignored);
    }
    return 0;
}
