#pragma once

#include "base/ScanTarget.h"
#include "platform/Thread.h"
#include "scan/ScanContext.h"

namespace ordalis {

class ScanCompletion;

// Stack size of every scan thread: 200 workers stay small.
inline constexpr std::size_t kScanThreadStackSize = 250000;
// The most workers one scan runs.
inline constexpr std::uint32_t kMaxScanThreads = 200;

// One scan of a single host or a range, run on the calling thread (the starter gives it a
// thread of its own). The target is copied at the start. Returns 0 when completion was
// signalled, -1 when there was no completion signal to set. The worker threads come from
// workerThreads: when one is refused, the workers that run take over its share; when none
// runs, the scan fails. The outcome is left in the context's ScanState (outcome, Failed(),
// Degraded()) and, when the scan is stored, in its file's ScanOutcome table.
int RangeScanDriver(const ScanContext& context, const ScanTarget& target,
                    ScanCompletion* completion,
                    platform::ThreadStarter& workerThreads = platform::SystemThreadStarter());

// One scan of the addresses of the target's list file.
int ListScanDriver(const ScanContext& context, const ScanTarget& target, ScanCompletion* completion,
                   platform::ThreadStarter& workerThreads = platform::SystemThreadStarter());

// Sets the completion signal; false with the message shown when there is none.
bool SignalScanComplete(OutputRoutes& routes, ScanCompletion* completion);

}  // namespace ordalis
