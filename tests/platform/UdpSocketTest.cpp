// The UDP socket on loopback: datagrams both ways, a refusal that says where the refused
// datagram went, a datagram too long for the buffer, and bounded waits.
#include "platform/UdpSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/Address.h"
#include "tests/support/NamespaceLab.h"

namespace ordalis::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLoopback = 0x7F000001;

// Receives on the socket until something other than Empty comes, waiting up to 10 s.
UdpReceiveStatus ReceiveWithin(UdpSocket& socket, std::span<std::uint8_t> buffer,
                               UdpDatagram& datagram) {
    const auto deadline = Clock::now() + 10s;
    std::array<UdpSocket*, 1> one{&socket};
    for (;;) {
        const UdpReceiveStatus status = socket.Receive(buffer, datagram);
        if (status != UdpReceiveStatus::Empty || Clock::now() >= deadline) {
            return status;
        }
        UdpSocket::WaitReadable(one, 0, deadline);
    }
}

TEST(UdpSocket, DatagramsGoBothWaysWithTheSendersAddressAndPort) {
    UdpSocket a;
    UdpSocket b;
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(b.Open());
    ASSERT_NE(a.LocalPort(), 0);
    const std::vector<std::uint8_t> hello{'h', 'i', 0, 0xFF};
    ASSERT_EQ(a.SendTo(kLoopback, b.LocalPort(), hello), UdpSendStatus::Sent);
    std::array<std::uint8_t, 64> buffer{};
    UdpDatagram datagram;
    ASSERT_EQ(ReceiveWithin(b, buffer, datagram), UdpReceiveStatus::Received);
    EXPECT_EQ(datagram.sender, kLoopback);
    EXPECT_EQ(datagram.port, a.LocalPort());
    ASSERT_EQ(datagram.size, hello.size());
    EXPECT_TRUE(std::equal(hello.begin(), hello.end(), buffer.begin()));
    EXPECT_EQ(b.Receive(buffer, datagram), UdpReceiveStatus::Empty);
}

TEST(UdpSocket, ADatagramToAClosedPortComesBackRefusedWithWhereItWent) {
    UdpSocket closed;
    ASSERT_TRUE(closed.Open());
    const std::uint16_t port = closed.LocalPort();
    closed.Close();
    EXPECT_EQ(closed.LocalPort(), 0);
    UdpSocket sender;
    UdpSocket open;
    ASSERT_TRUE(sender.Open());
    ASSERT_TRUE(open.Open());
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    ASSERT_EQ(sender.SendTo(kLoopback, port, bytes), UdpSendStatus::Sent);
    // Once the refusal is pending, the next send still goes out (the system reports the
    // earlier datagram's error to it once), and the refusal still comes to Receive.
    std::array<UdpSocket*, 1> one{&sender};
    ASSERT_EQ(UdpSocket::WaitReadable(one, 0, Clock::now() + 10s), 1U);
    ASSERT_EQ(sender.SendTo(kLoopback, open.LocalPort(), bytes), UdpSendStatus::Sent);
    std::array<std::uint8_t, 64> buffer{};
    UdpDatagram datagram;
    ASSERT_EQ(ReceiveWithin(sender, buffer, datagram), UdpReceiveStatus::Refused);
    EXPECT_EQ(datagram.sender, kLoopback);
    EXPECT_EQ(datagram.port, port);
    EXPECT_EQ(sender.Receive(buffer, datagram), UdpReceiveStatus::Empty) << "reported once";
    ASSERT_EQ(ReceiveWithin(open, buffer, datagram), UdpReceiveStatus::Received);
    EXPECT_EQ(datagram.port, sender.LocalPort());
}

TEST(UdpSocket, ADatagramLongerThanTheBufferIsDroppedWhole) {
    UdpSocket a;
    UdpSocket b;
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(b.Open());
    const std::vector<std::uint8_t> longer(100, 7);
    const std::vector<std::uint8_t> fits(8, 9);
    ASSERT_EQ(a.SendTo(kLoopback, b.LocalPort(), longer), UdpSendStatus::Sent);
    ASSERT_EQ(a.SendTo(kLoopback, b.LocalPort(), fits), UdpSendStatus::Sent);
    std::array<std::uint8_t, 16> buffer{};
    UdpDatagram datagram;
    ASSERT_EQ(ReceiveWithin(b, buffer, datagram), UdpReceiveStatus::Dropped);
    ASSERT_EQ(ReceiveWithin(b, buffer, datagram), UdpReceiveStatus::Received);
    EXPECT_EQ(datagram.size, fits.size());
}

TEST(UdpSocket, WaitingEndsAtTheDeadlineAndClosedSocketsFail) {
    UdpSocket a;
    ASSERT_TRUE(a.Open());
    std::array<UdpSocket*, 2> sockets{&a, nullptr};
    // Nothing to read: a deadline already passed returns at once with nothing readable.
    EXPECT_EQ(UdpSocket::WaitReadable(sockets, 0, Clock::now() - 1s), 0U);
    UdpSocket closed;
    std::array<std::uint8_t, 4> buffer{};
    UdpDatagram datagram;
    EXPECT_EQ(closed.Receive(buffer, datagram), UdpReceiveStatus::Failed);
    EXPECT_EQ(closed.SendTo(kLoopback, 9, buffer), UdpSendStatus::Failed);
    // Readable: bit 0 for the first socket once a datagram waits.
    UdpSocket sender;
    ASSERT_TRUE(sender.Open());
    ASSERT_EQ(sender.SendTo(kLoopback, a.LocalPort(), buffer), UdpSendStatus::Sent);
    EXPECT_EQ(UdpSocket::WaitReadable(sockets, 0, Clock::now() + 10s), 1U);
}

TEST(UdpSocket, AMulticastSocketSharesItsPortAndMovesWithItsOwner) {
    UdpSocket first;
    UdpSocket second;
    // Two sockets on one port, as beside a local mDNS daemon; the group is joined on loopback.
    UdpSocket probe;
    ASSERT_TRUE(probe.Open());
    const std::uint16_t port = probe.LocalPort();
    probe.Close();
    if (!first.OpenMulticast(0xE00000FB, port, kLoopback)) {
        GTEST_SKIP() << "loopback takes no multicast membership here";
    }
    EXPECT_TRUE(second.OpenMulticast(0xE00000FB, port, kLoopback));
    EXPECT_EQ(first.LocalPort(), port);
    UdpSocket moved(std::move(first));
    EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_EQ(moved.LocalPort(), port);
}

// A socket whose datagrams wait in the kernel for neighbours that never answer ARP has no room.
// A wait that asks room of that socket alone is not ended by the room of another socket, only
// by what it can use: here a datagram for the other socket.
TEST(UdpSocketLab, RoomIsAskedOnlyOfTheSocketWithADatagramWaiting) {
    SKIP_WITHOUT_LAB();
    ::ordalis::test::NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            UdpSocket full;
            UdpSocket other;
            UdpSocket sender;
            ASSERT_TRUE(full.Open());
            ASSERT_TRUE(other.Open());
            ASSERT_TRUE(sender.Open());
            // 10.213.7.0 to .15 of the lab's link: no host there, so every datagram is held
            // against the socket's send buffer until the kernel gives up on the address.
            const AddressNumber silent = AddressToNumber(lab.Network()) + 0x700;
            const std::vector<std::uint8_t> payload(1200, 0x55);
            bool blocked = false;
            for (int i = 0; i < 4000 && !blocked; ++i) {
                blocked = full.SendTo(silent + static_cast<AddressNumber>(i % 16), 9, payload) ==
                          UdpSendStatus::WouldBlock;
            }
            ASSERT_TRUE(blocked) << "the send buffer never filled";
            std::thread later([&] {
                std::this_thread::sleep_for(100ms);
                EXPECT_EQ(sender.SendTo(kLoopback, other.LocalPort(), payload),
                          UdpSendStatus::Sent);
            });
            const std::array<UdpSocket*, 2> sockets{&full, &other};
            const std::uint32_t readable = UdpSocket::WaitReadable(sockets, 1U, Clock::now() + 10s);
            later.join();
            EXPECT_EQ(readable, 2U) << "the wait ended before the datagram came";
        },
        &whyNot))
        << whyNot;
}

}  // namespace
}  // namespace ordalis::platform
