/*
 * Asks many hosts for their local names over two UDP sockets in a single loop and gathers the
 * answers by host. QueueQuestions fills the outbox, SendQueued empties it as far as the buffers
 * allow, and Drain passes what arrives to the handler for its kind. A host is known by its index
 * in hosts_, which the refusal bits, both maps and the NetBIOS ids share. Once built, the
 * collector changes a host only through Update, so that the count of unsettled hosts, which can
 * end the loop early, stays right.
 */
#include "net/HostNameLookups.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <unordered_map>
#include <utility>

#include "net/MdnsReverseQuery.h"
#include "net/NetbiosNameQuery.h"
#include "platform/UdpSocket.h"

namespace ordalis {
namespace {

using Clock = std::chrono::steady_clock;
using platform::UdpSocket;

// Questions in one multicast query: about 30 bytes each, so a packet stays far below 1500.
constexpr std::size_t kQuestionsPerMulticastQuery = 32;
// How often a wait wakes to look at the stop flag and the resend time.
constexpr auto kPollSlice = std::chrono::milliseconds(50);
constexpr auto kBufferRetry = std::chrono::milliseconds(5);
// Which of a host's ports refused the questions.
constexpr std::uint8_t kNetbiosRefused = 1;
constexpr std::uint8_t kMdnsRefused = 2;

struct Outgoing {
    UdpSocket* socket = nullptr;
    AddressNumber address = 0;
    std::uint16_t port = 0;
    std::vector<std::uint8_t> bytes;
};

class NameCollector {
  public:
    NameCollector(const std::vector<AddressNumber>& addresses, AddressNumber interfaceAddress,
                  std::chrono::milliseconds wait, const std::atomic<int>* stopFlag)
        : interface_(interfaceAddress), wait_(wait), stopFlag_(stopFlag) {
        std::random_device seed;
        firstId_ = static_cast<std::uint16_t>(seed());
        for (const AddressNumber address : addresses) {
            // A repeated address is not inserted, so A, B, A gives A index 0 and B index 1. The
            // index is taken before push_back, when size() is still the new host's place.
            if (byAddress_.emplace(address, hosts_.size()).second) {
                HostNames host;
                host.address = address;
                hosts_.push_back(host);
                refused_.push_back(0);
                byReverseName_.emplace(ReverseLookupName(address), hosts_.size() - 1);
            }
        }
    }

    // Needs addresses the constructor was given, as at() throws for an unknown one. When neither
    // socket opens it returns at once, with the names left empty.
    std::vector<HostNames> Run(const std::vector<AddressNumber>& addresses) {
        if (!hosts_.empty()) {
            unicast_.Open();
            // Sent from port 5353, a query gets its answers by multicast, which every socket in
            // the group sees: so this works beside a local mDNS daemon sharing the port.
            multicast_.OpenMulticast(kMdnsGroup, kMdnsPort, interface_);
            if (unicast_.IsOpen() || multicast_.IsOpen()) {
                Collect();
            }
        }
        std::vector<HostNames> results;
        results.reserve(addresses.size());
        for (const AddressNumber address : addresses) {
            results.push_back(hosts_[byAddress_.at(address)]);
        }
        return results;
    }

  private:
    // Host indexes added to a random start, wrapping at 16 bits: start 65530 and host 10 give
    // 65540 - 65536 = 4. Ids repeat after 65536 hosts, which TakeNetbios tolerates because it
    // finds the host by its sender address first.
    std::uint16_t NetbiosId(std::size_t host) const {
        return static_cast<std::uint16_t>(firstId_ + host);
    }

    bool Stopped() const {
        return stopFlag_ != nullptr && stopFlag_->load(std::memory_order_relaxed) == 1;
    }

    // Settled: named, or both of its ports refused the questions, so that no answer can come
    // (a device answering only multicast mDNS still listens on port 5353 and refuses nothing).
    bool AllSettled() const { return unsettled_ == 0; }

    bool IsSettled(std::size_t host) const {
        return !hosts_[host].name.empty() || refused_[host] == (kNetbiosRefused | kMdnsRefused);
    }

    // Applies a change to a host, keeping the count of unsettled hosts.
    template <typename Change>
    void Update(std::size_t host, Change change) {
        // Only the step from unsettled to settled counts. A workgroup that arrives for a host
        // already named by mDNS must not lower the count again, or the loop could end with other
        // hosts still open.
        const bool before = IsSettled(host);
        change(hosts_[host], refused_[host]);
        if (!before && IsSettled(host)) {
            --unsettled_;
        }
    }

    // Queues the questions for every host that has no name yet.
    void QueueQuestions() {
        std::vector<AddressNumber> multicastBatch;
        unsettled_ = 0;
        for (std::size_t host = 0; host < hosts_.size(); ++host) {
            if (IsSettled(host)) {
                continue;
            }
            ++unsettled_;
            const AddressNumber address = hosts_[host].address;
            // A port that refused the first question is not asked again.
            if (unicast_.IsOpen() && (refused_[host] & kNetbiosRefused) == 0) {
                outbox_.push_back({&unicast_, address, kNetbiosNamePort,
                                   BuildNetbiosStatusRequest(NetbiosId(host))});
            }
            if (unicast_.IsOpen() && (refused_[host] & kMdnsRefused) == 0) {
                const std::array<AddressNumber, 1> one{address};
                outbox_.push_back({&unicast_, address, kMdnsPort,
                                   BuildMdnsReverseQuery(one, NetbiosId(host), false)});
            }
            // A refusal of the unicast mDNS question does not take the host out of the multicast
            // batch.
            if (multicast_.IsOpen()) {
                multicastBatch.push_back(address);
                // 70 open hosts give queries of 32, 32 and 6 questions; the last is queued after
                // the loop.
                if (multicastBatch.size() == kQuestionsPerMulticastQuery) {
                    QueueMulticast(multicastBatch);
                }
            }
        }
        if (!multicastBatch.empty()) {
            QueueMulticast(multicastBatch);
        }
    }

    void QueueMulticast(std::vector<AddressNumber>& batch) {
        outbox_.push_back(
            {&multicast_, kMdnsGroup, kMdnsPort, BuildMdnsReverseQuery(batch, 0, false)});
        batch.clear();
    }

    // How a round of sending ended.
    enum class SendState { kAllSent, kSocketFull, kSystemBuffersFull };

    // Sends what the buffers take now.
    SendState SendQueued() {
        while (!outbox_.empty()) {
            const Outgoing& next = outbox_.front();
            switch (next.socket->SendTo(next.address, next.port, next.bytes)) {
                case platform::UdpSendStatus::WouldBlock:
                    // The datagram stays at the front, so it is tried first next time and Collect
                    // can see which socket it waits for.
                    return SendState::kSocketFull;
                case platform::UdpSendStatus::NoBuffers:
                    return SendState::kSystemBuffersFull;
                case platform::UdpSendStatus::Sent:
                case platform::UdpSendStatus::Failed:
                    // Sent, or refused for good (no route, for instance): either way, next one.
                    break;
            }
            outbox_.pop_front();
        }
        return SendState::kAllSent;
    }

    void Collect() {
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + wait_;
        // With a wait of 600 ms the second asking falls at 300 ms and the loop ends at 600 ms.
        const Clock::time_point resendAt = start + wait_ / 2;
        bool resent = false;
        // Must come before the loop: unsettled_ is 0 until the hosts are counted here, and
        // AllSettled would end the loop at once.
        QueueQuestions();
        while (!AllSettled() && !Stopped()) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                break;
            }
            if (!resent && now >= resendAt) {
                resent = true;
                // Questions still unsent are dropped because QueueQuestions builds them again;
                // kept, they would go out twice, and also to hosts named meanwhile.
                outbox_.clear();
                QueueQuestions();
            }
            const SendState sending = SendQueued();
            // A socket with room says so at once even while the system's buffers are full: then
            // wait a little instead of asking for room.
            const auto slice = sending == SendState::kSystemBuffersFull ? kBufferRetry : kPollSlice;
            // The order fixes the bits used below: value 1 is unicast_ and 2 is multicast_, both
            // in wantWrite and in readable.
            const std::array<UdpSocket*, 2> sockets{&unicast_, &multicast_};
            // Room is asked only of the socket whose datagram waits: another socket always has
            // room, and asking it would end every wait at once.
            std::uint32_t wantWrite = 0;
            if (sending == SendState::kSocketFull) {
                wantWrite = outbox_.front().socket == &unicast_ ? 1U : 2U;
            }
            // At 590 ms of 600 the wait is cut to 10 ms, so that a slice is not asked to run past
            // the deadline.
            const std::uint32_t readable =
                UdpSocket::WaitReadable(sockets, wantWrite, std::min(deadline, now + slice));
            for (std::size_t i = 0; i < sockets.size(); ++i) {
                if ((readable & (1U << i)) != 0) {
                    Drain(*sockets[i]);
                }
            }
        }
    }

    // Reads until nothing is left, as many answers can arrive during one wait. Refusals and
    // dropped datagrams do not end the reading. The handlers get a view into the one buffer, which
    // the next Receive reuses.
    void Drain(UdpSocket& socket) {
        std::array<std::uint8_t, 9000> buffer{};
        for (;;) {
            platform::UdpDatagram datagram;
            switch (socket.Receive(buffer, datagram)) {
                case platform::UdpReceiveStatus::Received:
                    Take(std::span<const std::uint8_t>(buffer.data(), datagram.size), datagram);
                    break;
                case platform::UdpReceiveStatus::Refused:
                    TakeRefusal(datagram.sender, datagram.port);
                    break;
                case platform::UdpReceiveStatus::Dropped:
                    break;
                case platform::UdpReceiveStatus::Empty:
                case platform::UdpReceiveStatus::Failed:
                    return;
            }
        }
    }

    void Take(std::span<const std::uint8_t> packet, const platform::UdpDatagram& datagram) {
        if (datagram.port == kNetbiosNamePort) {
            TakeNetbios(packet, datagram.sender);
        } else if (datagram.port == kMdnsPort) {
            TakeMdns(packet);
        }
    }

    void TakeRefusal(AddressNumber address, std::uint16_t port) {
        const auto host = byAddress_.find(address);
        if (host == byAddress_.end()) {
            return;
        }
        // A port that was not asked gives 0 and changes nothing. Refusals from 137 and then 5353
        // make the bits 1 and then 3, which settles a host even without a name.
        const std::uint8_t bit = port == kNetbiosNamePort ? kNetbiosRefused
                                 : port == kMdnsPort      ? kMdnsRefused
                                                          : 0;
        Update(host->second, [bit](HostNames&, std::uint8_t& refused) { refused |= bit; });
    }

    void TakeNetbios(std::span<const std::uint8_t> packet, AddressNumber sender) {
        const auto host = byAddress_.find(sender);
        if (host == byAddress_.end()) {
            return;
        }
        std::uint16_t id = 0;
        const std::optional<NetbiosNames> names = ParseNetbiosStatusResponse(packet, &id);
        if (!names || id != NetbiosId(host->second)) {
            return;
        }
        Update(host->second, [&names](HostNames& result, std::uint8_t&) {
            // Name and workgroup are filled separately, and the first value is kept. An answer
            // with a group but no workstation name leaves a nameless host unsettled, so the loop
            // goes on waiting for a name. It does not wait for a workgroup once all hosts are
            // settled.
            if (result.workgroup.empty()) {
                result.workgroup = names->group;
            }
            if (result.name.empty() && !names->workstation.empty()) {
                result.name = names->workstation;
                result.source = LocalNameSource::kNetbios;
            }
        });
    }

    void TakeMdns(std::span<const std::uint8_t> packet) {
        const auto pointers = ParseMdnsPointers(packet);
        if (!pointers) {
            return;
        }
        for (const MdnsPointer& pointer : *pointers) {
            // The owner text must equal what ReverseLookupName built, character for character. A
            // record for a host not asked about is skipped without giving up the rest of the
            // packet.
            const auto host = byReverseName_.find(pointer.owner);
            if (host == byReverseName_.end()) {
                continue;
            }
            Update(host->second, [&pointer](HostNames& result, std::uint8_t&) {
                if (result.name.empty()) {
                    result.name = pointer.target;
                    result.source = LocalNameSource::kMdns;
                }
            });
        }
    }

    AddressNumber interface_;
    std::chrono::milliseconds wait_;
    const std::atomic<int>* stopFlag_;
    std::uint16_t firstId_ = 0;
    // Distinct hosts in order of first appearance. Nothing is removed or reordered, so the indexes
    // kept in the maps stay valid.
    std::vector<HostNames> hosts_;
    std::unordered_map<AddressNumber, std::size_t> byAddress_;
    std::unordered_map<std::string, std::size_t> byReverseName_;
    std::vector<std::uint8_t> refused_;  // kNetbiosRefused | kMdnsRefused per host
    std::size_t unsettled_ = 0;
    UdpSocket unicast_;
    UdpSocket multicast_;
    // Oldest first; a datagram that cannot go yet holds back those behind it, for either socket.
    std::deque<Outgoing> outbox_;
};

}  // namespace

// Each call has its own collector and sockets, and blocks until the collecting ends. An empty list
// opens no socket and returns an empty result.
std::vector<HostNames> LookUpLocalNames(const std::vector<AddressNumber>& addresses,
                                        std::chrono::milliseconds wait,
                                        const std::atomic<int>* stopFlag,
                                        AddressNumber interfaceAddress) {
    NameCollector collector(addresses, interfaceAddress, wait, stopFlag);
    return collector.Run(addresses);
}

HostNames LookUpLocalName(AddressNumber address, std::chrono::milliseconds wait,
                          const std::atomic<int>* stopFlag, AddressNumber interfaceAddress) {
    // One address in gives exactly one result out, so front() has an element to return.
    return LookUpLocalNames({address}, wait, stopFlag, interfaceAddress).front();
}

}  // namespace ordalis
