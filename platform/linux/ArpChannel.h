#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Thread.h"
#include "platform/linux/ArpPacket.h"
#include "platform/linux/SystemCalls.h"

namespace ordalis::platform::linux_detail {

// The ARP socket of one interface and the one thread that receives on it: every reply goes to
// the sink, whichever caller asked. Requests may be sent from any thread.
class ArpChannel {
  public:
    using ReplySink = std::function<void(int interfaceIndex, const ArpReply& reply)>;

    // Opens and binds the socket and starts the receiver on a thread from the starter;
    // nullptr with the errno value when the socket cannot be had (EPERM or EACCES without
    // CAP_NET_RAW), or EAGAIN when the receiver thread was refused.
    static std::unique_ptr<ArpChannel> Open(SystemCalls& calls, const LinkAddress& link,
                                            ReplySink sink, int& error,
                                            ThreadStarter& threads = SystemThreadStarter());
    ~ArpChannel();  // stops and joins the receiver
    ArpChannel(const ArpChannel&) = delete;
    ArpChannel& operator=(const ArpChannel&) = delete;

    // Broadcasts one request for the target; false when the frame could not be sent.
    bool SendRequest(std::uint32_t target);

    const LinkAddress& Link() const { return link_; }

  private:
    ArpChannel(SystemCalls& calls, const LinkAddress& link, SocketHandle socket, ReplySink sink);
    void ReceiveLoop();

    SystemCalls& calls_;
    const LinkAddress link_;
    SocketHandle socket_;
    ReplySink sink_;
    std::atomic<bool> stopping_{false};
    Thread receiver_;
};

}  // namespace ordalis::platform::linux_detail
