#pragma once

#include <chrono>
#include <cstddef>

namespace ordalis::platform::linux_detail {

// ARP requests per address. The second covers a lost frame: broadcasts are not acknowledged
// on Wi-Fi, where a few per cent of them are lost.
inline constexpr int kArpRequestAttempts = 2;
// Gap between the requests for one address. A device in power save hears a broadcast only
// at its next wake-up (a beacon interval of about 100 ms times a DTIM period of 1 to 5), so
// it may answer the first request a few hundred milliseconds late.
inline constexpr std::chrono::milliseconds kArpRetryInterval{500};
// Wait after the last request. Each request gets at least 500 ms, so such a late answer is
// still taken; a silent address costs 1 s in all, as long as the kernel's own first try.
inline constexpr std::chrono::milliseconds kArpReplyWait{500};
// Pace of the requests sent ahead of the workers, retries included: one every half
// millisecond, about 1 Mbit/s of minimum-size broadcast frames, a load any wired LAN and
// Wi-Fi carry beside their other traffic. A /20 (4,094 addresses, two requests each) goes out
// in about 4 s.
inline constexpr std::chrono::microseconds kArpPrefetchInterval{500};
// An answer (or silence) found ahead of the workers is kept this long for the worker that
// reaches the address; later it is asked again.
inline constexpr std::chrono::seconds kArpCacheLifetime{30};
// Addresses asked ahead and not yet taken by a worker, at most; bounds the memory and keeps
// the requests from running far ahead of slow workers.
inline constexpr std::size_t kArpMaxPrefetched = 4096;
// Neighbour-table fallback: the kernel sends its own requests (by default three, one second
// apart); the entry is looked for this long, so that the kernel's second request too gets
// 500 ms, and this often.
inline constexpr std::chrono::milliseconds kNeighbourWait{1500};
inline constexpr std::chrono::milliseconds kNeighbourPollInterval{20};
// Longest single sleep of a waiting thread, so that every wait re-reads the clock.
inline constexpr std::chrono::milliseconds kArpWaitSlice{50};
// The receiver thread looks at its stop flag this often.
inline constexpr int kArpReceiverPollMilliseconds = 100;

struct ArpTiming {
    int requestAttempts = kArpRequestAttempts;
    std::chrono::milliseconds retryInterval = kArpRetryInterval;
    std::chrono::milliseconds replyWait = kArpReplyWait;
    std::chrono::microseconds prefetchInterval = kArpPrefetchInterval;
    std::chrono::milliseconds cacheLifetime = kArpCacheLifetime;
    std::size_t maxPrefetched = kArpMaxPrefetched;
    std::chrono::milliseconds neighbourWait = kNeighbourWait;
    std::chrono::milliseconds neighbourPollInterval = kNeighbourPollInterval;
};

}  // namespace ordalis::platform::linux_detail
