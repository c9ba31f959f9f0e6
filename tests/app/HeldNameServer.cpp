/*
 * Answers DNS queries over UDP on loopback port 53 of a lab namespace, from a thread of its own.
 * The constructor builds the reverse name to hold, opens the socket and starts the thread only
 * when no failure was noted. The thread reads the name in each query and either replies "no such
 * name" or, for the held name, sends nothing, sets a flag under the lock and wakes
 * WaitForHeldQuery.
 */
#include "tests/app/HeldNameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

namespace ordalis::test {

namespace {

constexpr std::size_t kHeaderSize = 12;

// The question name of a query in dotted form, and the offset after its question; empty when
// the message is not a query with one question.
std::string QuestionName(const std::uint8_t* message, std::size_t size, std::size_t& end) {
    // The top bit of byte 2 marks a response, so a reply that strays in is never answered.
    if (size < kHeaderSize || (message[2] & 0x80) != 0) {
        return {};
    }
    std::string name;
    std::size_t at = kHeaderSize;
    while (at < size && message[at] != 0) {
        const std::size_t length = message[at];
        // A DNS label has at most 63 bytes, so compression pointers are turned down too. The
        // second test keeps the append within the message.
        if (length > 63 || at + 1 + length > size) {
            return {};
        }
        if (!name.empty()) {
            name += '.';
        }
        name.append(reinterpret_cast<const char*>(message + at + 1), length);
        at += 1 + length;
    }
    // For "a.b" the labels fill bytes 12 to 15, at is 16 and end is 21. A name cut off before its
    // root label leaves at equal to size, so end passes size and the result is empty.
    end = at + 1 + 4;  // the root label, type and class
    return end <= size ? name : std::string();
}

}  // namespace

HeldNameServer::HeldNameServer(const NamespaceLab& lab, const std::string& heldAddress) {
    std::istringstream octets(heldAddress);
    std::vector<std::string> parts;
    for (std::string part; std::getline(octets, part, '.');) {
        parts.push_back(part);
    }
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        heldName_ += *part + ".";
    }
    heldName_ += "in-addr.arpa";

    std::string whyNot;
    // The socket belongs to the namespace it is made in, whichever thread reads it later.
    const bool entered = lab.RunInside(
        [this] {
            fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(53);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd_ < 0 ||
                ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                failure_ = std::string("no name server socket: ") + std::strerror(errno);
            }
        },
        &whyNot);
    if (!entered) {
        failure_ = whyNot;
    }
    if (failure_.empty()) {
        thread_ = std::thread([this] { Serve(); });
    }
}

HeldNameServer::~HeldNameServer() {
    // The order matters: Serve sees the flag after its current poll, and the descriptor is closed
    // only once no thread uses it.
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool HeldNameServer::Started(std::string* whyNot) const {
    if (whyNot != nullptr) {
        *whyNot = failure_;
    }
    return failure_.empty();
}

bool HeldNameServer::WaitForHeldQuery(std::chrono::seconds timeout) {
    std::unique_lock guard(lock_);
    // The flag is never reset, so a query that came before this call counts at once.
    return asked_.wait_for(guard, timeout, [this] { return heldAsked_; });
}

void HeldNameServer::Serve() {
    std::array<std::uint8_t, 1500> message{};
    while (!stopping_) {
        pollfd entry{fd_, POLLIN, 0};
        // The 100 ms limit lets the loop look at stopping_ even when no query comes.
        if (::poll(&entry, 1, 100) <= 0) {
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(fd_, message.data(), message.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got <= 0) {
            continue;
        }
        std::size_t end = 0;
        const std::string name = QuestionName(message.data(), static_cast<std::size_t>(got), end);
        if (name.empty()) {
            continue;
        }
        if (name == heldName_) {
            std::lock_guard guard(lock_);
            heldAsked_ = true;
            asked_.notify_all();
            continue;
        }
        // "No such name" (RCODE 3) with the question alone; RD kept, RA set.
        message[2] = static_cast<std::uint8_t>(0x80 | (message[2] & 0x01));
        message[3] = 0x83;
        // These are the answer, authority and additional counts. The reply is cut at end, so
        // records that followed the question must no longer be counted.
        std::memset(message.data() + 6, 0, 6);
        ::sendto(fd_, message.data(), end, 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
    }
}

}  // namespace ordalis::test
