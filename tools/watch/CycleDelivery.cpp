#include "tools/watch/CycleDelivery.h"

#include <cstdio>

namespace ordalis::watch {

CycleDelivery::CycleDelivery(const WatchArguments& arguments, const ScanSettings& settings)
    : arguments_(arguments), settings_(settings) {}

bool CycleDelivery::Ready(std::string& error) const {
    (void)error;
    return true;
}

void CycleDelivery::Deliver(WatchTime time, const std::vector<WatchEvent>& events) {
    if (events.empty()) {
        return;
    }
    std::string notice;
    if (arguments_.json) {
        for (const WatchEvent& event : events) {
            notice += WatchEventJson(event) + "\n";
        }
    } else {
        notice = WatchTimeText(time) + ": " + std::to_string(events.size()) +
                 (events.size() == 1 ? " event\n" : " events\n");
        for (const WatchEvent& event : events) {
            notice += "  " + WatchEventText(event) + "\n";
        }
    }
    std::fputs(notice.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace ordalis::watch
