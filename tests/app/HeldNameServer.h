#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/NamespaceLab.h"

namespace ordalis::test {

// A name server on 127.0.0.1 port 53 of the lab's scanner namespace (where the lab's
// resolv.conf points). It answers every query "no such name" at once, except the reverse
// lookup of one address, which it never answers: a scan that asks for that name stays in its
// lookup until the resolver gives up (RES_OPTIONS sets how long), so a test can act while the
// scan is known to be there.
class HeldNameServer {
  public:
    HeldNameServer(const NamespaceLab& lab, const std::string& heldAddress);
    ~HeldNameServer();
    HeldNameServer(const HeldNameServer&) = delete;
    HeldNameServer& operator=(const HeldNameServer&) = delete;

    // False (with the reason) when the server could not be set up.
    bool Started(std::string* whyNot) const;
    // True once the held lookup has been asked for, within the time.
    bool WaitForHeldQuery(std::chrono::seconds timeout);

  private:
    void Serve();

    int fd_ = -1;
    std::string failure_;
    std::string heldName_;  // the in-addr.arpa name of the held address
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::condition_variable asked_;
    bool heldAsked_ = false;
    std::thread thread_;
};

}  // namespace ordalis::test
