/*
 * Words the failures and warnings of a scan and hands them to the output routes, each in a console
 * form and a window form. Most messages are built as a list of paragraphs that ShowParagraphs
 * renders both ways, so the two forms cannot drift apart in content. Paths and store errors pass
 * through VisibleControlCharacters before they enter a message.
 */
#include "scan/ScanFaultMessages.h"

#include <algorithm>

#include "base/Format.h"
#include "base/OutputRoutes.h"
#include "base/Text.h"

namespace ordalis {

namespace {

// The console's form of a message: "Error:" and an indented line per paragraph.
std::string ConsoleForm(const std::vector<std::string>& paragraphs) {
    // Two paragraphs A and B become "Error: A", then B on a new line indented by one space.
    std::string text = "\n\n Error: ";
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        text += (i == 0 ? "" : "\n ") + paragraphs[i];
    }
    return text;
}

// The window's form: paragraphs separated by an empty line.
std::string WindowForm(const std::vector<std::string>& paragraphs) {
    std::string text;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        text += (i == 0 ? "" : "\n\n") + paragraphs[i];
    }
    return text;
}

void ShowParagraphs(OutputRoutes& routes, const std::vector<std::string>& paragraphs) {
    routes.ShowFailure(ConsoleForm(paragraphs), WindowForm(paragraphs));
}

std::string AddressList(const std::vector<AddressNumber>& hosts) {
    std::string list;
    // Caps the list so that a large loss does not flood the message. If the limit were 10, 12
    // hosts would give ten addresses and " and 2 more".
    const std::size_t shown = std::min(hosts.size(), kNotStoredAddressesShown);
    for (std::size_t i = 0; i < shown; ++i) {
        list += (i == 0 ? "" : ", ") + NumberToAddress(hosts[i]);
    }
    if (hosts.size() > shown) {
        list += Format(" and %zu more", hosts.size() - shown);
    }
    return list;
}

}  // namespace

void ShowNoWorkerStarted(OutputRoutes& routes) {
    ShowParagraphs(routes, {"Failed to start any scan thread, so no address was scanned.",
                            "The system refused to create threads. Close other programs to free "
                            "memory, then scan again."});
}

void ShowWorkersRefused(OutputRoutes& routes, std::uint32_t refused, std::uint32_t planned) {
    const std::string text = Format(
        "%u of %u scan threads could not be started (the system refused them); the %u "
        "that started scan their addresses too, more slowly.",
        refused, planned, planned - refused);
    // Shown as running text, not as a failure, because the scan goes on with the threads it has.
    routes.ShowRunningText("\n\n Warning: " + text, text);
}

void ShowArpReceiverFailed(OutputRoutes& routes) {
    ShowParagraphs(routes,
                   {"Failed to start the ARP receiver, so MAC addresses could not be read and "
                    "hosts may be missing from this scan.",
                    "The system is short of threads, memory or open files. Close other "
                    "programs, then scan again."});
}

void ShowHostsNotStored(OutputRoutes& routes, const NotStoredFacts& facts) {
    const auto count = static_cast<int>(facts.hosts.size());
    std::string what;
    // With no lost host the message is about the summary row alone, so the caller must have at
    // least one of the two to report. Two lost hosts of 12 and a lost row read "2 of 12 found
    // hosts and the scan summary".
    if (count > 0) {
        what = Format("%d of %d found hosts", count, facts.found);
        if (facts.summaryRow) {
            what += " and the scan summary";
        }
    } else {
        what = "the scan summary";
    }
    std::vector<std::string> paragraphs{Format("Failed to store %s in the scan database (%s): %s.",
                                               what.c_str(),
                                               VisibleControlCharacters(facts.databasePath).c_str(),
                                               VisibleControlCharacters(facts.reason).c_str())};
    if (count > 0) {
        paragraphs.push_back("Hosts not stored: " + AddressList(facts.hosts));
    }
    paragraphs.push_back(
        Format("Reports of this scan miss %s. Check the free disk space and the "
               "permissions of the database folder, then scan again.",
               count > 0 ? "them" : "it"));
    ShowParagraphs(routes, paragraphs);
}

void ShowFactsNotStored(OutputRoutes& routes, std::string_view what,
                        const std::string& databasePath) {
    // A string_view need not end in a zero byte, so its length is passed along with the pointer.
    ShowParagraphs(routes, {Format("Failed to store the %.*s in the scan database (%s).",
                                   static_cast<int>(what.size()), what.data(),
                                   VisibleControlCharacters(databasePath).c_str()),
                            "The list shows them, but reports of this scan miss them. Check the "
                            "free disk space and that the database folder can be written, then "
                            "scan again."});
}

}  // namespace ordalis
