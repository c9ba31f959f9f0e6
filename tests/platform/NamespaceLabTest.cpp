// The lab itself: what lab.sh builds, and that nothing of it is left afterwards.
#include "tests/support/NamespaceLab.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace ordalis::test {
namespace {

// The raw text of `ip netns list`, which the side-by-side test searches for the names of its two
// labs once both are gone.
std::string Namespaces() {
    std::string list;
    RunProgram({"ip", "netns", "list"}, &list, {}, std::chrono::seconds(10));
    return list;
}

TEST(NamespaceLab, TheScannerSeesTheLabAsTheGroundTruthDescribesIt) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    EXPECT_EQ(lab.ScannerAddress(), "10.213.0.1");
    EXPECT_EQ(lab.Mask(), "255.255.240.0");
    EXPECT_EQ(lab.Broadcast(), "10.213.15.255");

    const auto& hosts = lab.Hosts();
    EXPECT_GE(hosts.size(), 12U);
    EXPECT_EQ(std::count_if(hosts.begin(), hosts.end(), [](const auto& h) { return h.isGateway; }),
              1);
    // Lower bounds let the lab gain hosts without a change here; what must stay is at least two
    // silent hosts, one without a name and one without a vendor.
    EXPECT_GE(
        std::count_if(hosts.begin(), hosts.end(), [](const auto& h) { return !h.answersPing; }), 2);
    EXPECT_GE(
        std::count_if(hosts.begin(), hosts.end(), [](const auto& h) { return h.name.empty(); }), 1);
    EXPECT_GE(
        std::count_if(hosts.begin(), hosts.end(), [](const auto& h) { return h.vendor.empty(); }),
        1);

    std::string output;
    ASSERT_EQ(lab.RunInScanner({"ip", "-4", "route", "show", "default"}, &output), 0) << output;
    // The trailing space ends the address, so a gateway ending in .1 is not taken for one ending
    // in .10.
    EXPECT_NE(output.find("via " + lab.Gateway() + " "), std::string::npos) << output;
    ASSERT_EQ(lab.RunInScanner({"ip", "-4", "-o", "address", "show", "dev", lab.InterfaceName()},
                               &output),
              0);
    EXPECT_NE(output.find(lab.ScannerAddress() + "/20"), std::string::npos) << output;

    // `ip netns exec` puts the lab's hosts file in place: every name, and no other.
    for (const NamespaceLab::Host& host : hosts) {
        if (host.name.empty()) {
            continue;
        }
        ASSERT_EQ(lab.RunInScanner({"getent", "hosts", host.name}, &output), 0) << host.name;
        // getent prints the address, blanks and then the names, so the text before the first blank
        // is the address.
        EXPECT_EQ(output.substr(0, output.find_first_of(" \t")), host.address) << host.name;
    }
    EXPECT_NE(lab.RunInScanner({"getent", "hosts", "localhost.invalid"}, &output), 0);
}

TEST(NamespaceLab, TwoLabsLiveSideBySideAndLeaveNothingBehind) {
    SKIP_WITHOUT_LAB();
    std::string first;
    std::string second;
    {
        NamespaceLab one;
        NamespaceLab two;
        // The names are copied out because both labs are destroyed at the closing brace, before
        // the checks for leftovers.
        first = one.Name();
        second = two.Name();
        EXPECT_NE(first, second);
        // The same subnet in both, each scanner reaching its own hosts only.
        std::string output;
        for (const NamespaceLab* lab : {&one, &two}) {
            ASSERT_EQ(lab->RunInScanner({"ping", "-c", "1", "-W", "2", lab->Gateway()}, &output), 0)
                << lab->Name() << ": " << output;
            // The ping before this fills the neighbour entry, so the two commands cannot change
            // places.
            ASSERT_EQ(lab->RunInScanner({"ip", "neigh", "show", lab->Gateway()}, &output), 0);
            EXPECT_NE(output.find("00:00:0c:07:ac:01"), std::string::npos) << output;
        }
        // Set by the body itself, so a RunInside that reports success without running it is
        // caught. A body run in a forked child would change only the child's copy and fail here
        // too.
        bool inside = false;
        std::string whyNot;
        EXPECT_TRUE(one.RunInside([&inside] { inside = true; }, &whyNot)) << whyNot;
        EXPECT_TRUE(inside);
    }
    const std::string after = Namespaces();
    for (const std::string& name : {first, second}) {
        // The hyphen keeps a lab whose name merely begins with the same characters from counting
        // as a leftover.
        EXPECT_EQ(after.find(name + "-"), std::string::npos) << after;
        EXPECT_FALSE(std::filesystem::exists("/etc/netns/" + name + "-scan"));
        EXPECT_FALSE(std::filesystem::exists("/run/ordalis-lab/" + name));
    }
}

TEST(NamespaceLab, RunInScannerEndsAProgramThatOutlivesItsTimeOut) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string output;
    EXPECT_EQ(lab.RunInScanner({"sleep", "30"}, &output, {}, std::chrono::seconds(1)), -1);
    EXPECT_NE(output.find("timed out"), std::string::npos);
    EXPECT_EQ(
        lab.RunInScanner({"sh", "-c", "echo \"$LAB_FLAG\"; exit 3"}, &output, {"LAB_FLAG=inside"}),
        3);
    // An exact match also shows that the output is replaced, since the string still held the
    // time-out message from the first run.
    EXPECT_EQ(output, "inside\n");
}

}  // namespace
}  // namespace ordalis::test
