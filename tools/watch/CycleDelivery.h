#pragma once

#include <string>
#include <vector>

#include "store/Settings.h"
#include "watch/WatchArguments.h"
#include "watch/WatchRecords.h"

namespace ordalis::watch {

// Tells each cycle's events, once per cycle and only when there are any: text or JSON lines
// on standard output always, and by mail or to a program when asked.
class CycleDelivery {
  public:
    CycleDelivery(const WatchArguments& arguments, const ScanSettings& settings);

    // False with the cause when a delivery asked for cannot work (mail without settings).
    bool Ready(std::string& error) const;

    void Deliver(WatchTime time, const std::vector<WatchEvent>& events);

  private:
    void Mail(WatchTime time, const std::vector<WatchEvent>& events, const std::string& text);

    WatchArguments arguments_;
    ScanSettings settings_;
};

}  // namespace ordalis::watch
