#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/AddressNumber.h"

namespace ordalis {

class OutputRoutes;
struct ScanContext;

// A found host that DNS did not name, and the result row the worker gave it (-1 without a
// list).
struct UnnamedHost {
    AddressNumber address = 0;
    std::int64_t row = -1;
};

// The unnamed hosts of one scan, gathered by the workers while they run.
class UnnamedHosts {
  public:
    void Add(AddressNumber address, std::int64_t row);
    std::vector<UnnamedHost> Take();

  private:
    std::mutex lock_;
    std::vector<UnnamedHost> hosts_;
};

// While alive, NoteUnnamedHost on the thread that made it adds to the list; the driver makes
// one on every worker thread, so workers run by anyone else gather nothing.
class UnnamedHostsScope {
  public:
    explicit UnnamedHostsScope(UnnamedHosts& hosts);
    ~UnnamedHostsScope();
    UnnamedHostsScope(const UnnamedHostsScope&) = delete;
    UnnamedHostsScope& operator=(const UnnamedHostsScope&) = delete;

  private:
    UnnamedHosts* previous_;
};

// Called by a worker for a found host whose reverse lookup gave no name.
void NoteUnnamedHost(AddressNumber address, std::int64_t row);

// False when the environment variable ORDALIS_NO_LOCAL_NAMES is 1: scans then ask no host
// for its own name (for measuring what the lookups cost).
bool LocalNamesEnabled();

// The longest name and workgroup taken from a host: the host name column's stored width, and a
// NetBIOS name.
inline constexpr std::size_t kLocalNameMaxLength = 255;
inline constexpr std::size_t kWorkgroupMaxLength = 15;

// Asks the hosts for their own names through the context's probes, all at once, and for each
// one named sets the host name cell of its row and the stored host's name and workgroup. A
// name or workgroup that is too long, empty or has control characters is not taken. The
// number of hosts named.
int NameUnnamedHosts(const ScanContext& context, OutputRoutes& routes,
                     const std::vector<UnnamedHost>& hosts, const std::atomic<int>* stopFlag);

}  // namespace ordalis
