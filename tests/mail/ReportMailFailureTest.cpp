// The scan-report mail against servers that are gone, stall or misbehave: the mail fails
// within the time-outs with the console's failure text, its reports are removed, and the
// scan's own report can still be written from the scan database afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <vector>

#include "mail/ReportMail.h"
#include "tests/mail/ReportMailTestHelpers.h"
#include "tests/support/RecordingRoutes.h"

namespace ordalis::test {
namespace {

constexpr auto kLimit = std::chrono::seconds(60);

struct FailingServer {
    const char* why;
    const char* mode;
    // The client's error codes it may end with: a refused connection fails at once or once
    // the wait for it ends; a dropped connection fails the write or the read that meets it.
    std::set<std::int32_t> codes;
    bool offerStartTls = true;
    bool stopped = false;  // nothing listens any more
};

const FailingServer kFailingServers[] = {
    {"a server that is gone", "normal", {104, 109}, true, true},
    {"a server that accepts and never answers", "silent", {402}},
    {"a server that greets one byte a second", "drip", {402}},
    {"a server whose greeting line never ends", "endless-line", {408}},
    {"a server that drops the connection in the middle of the message",
     "drop-data",
     {400, 414, 415}},
    {"a server without STARTTLS", "normal", {416}, false},
};

std::unique_ptr<SmtpTestServer> StartServer(const FailingServer& failing) {
    SmtpServerOptions options;
    options.mode = failing.mode;
    options.offerStartTls = failing.offerStartTls;
    return std::make_unique<SmtpTestServer>(options);
}

// The settings for the server; a stopped server's port no longer takes connections.
ScanSettings SettingsFor(std::unique_ptr<SmtpTestServer>& server, const FailingServer& failing) {
    ScanSettings settings = MailSettings(*server);
    if (!failing.offerStartTls) {
        settings.EmailPort = server->PlainPort();
    }
    if (failing.stopped) {
        server.reset();
    }
    return settings;
}

// The mail on another thread, waited for at most the limit; when it has not ended by then
// the server is stopped, which ends every wait, and the result is -1.
int MailWithin(const ScanSettings& settings, const ScanDatabase& database, OutputRoutes& routes,
               std::unique_ptr<SmtpTestServer>& server) {
    auto mail = std::async(std::launch::async, [&] {
        return SendScanReportEmail(settings, database.row, database.path, routes);
    });
    if (mail.wait_for(kLimit) == std::future_status::ready) {
        return mail.get();
    }
    server.reset();
    mail.wait();
    return -1;
}

// What the command line does after the mail: the scan's report, from the same database.
void ExpectTheReportCanStillBeWritten(const ScanDatabase& database) {
    const TempFolder out;
    const std::string path = out.File("report.html");
    std::FILE* stream = std::fopen(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(WriteHtmlReport(stream, ReportSource{database.path, database.row}), 1);
    std::fclose(stream);
    const std::string report = ReadFile(path);
    EXPECT_EQ(report, database.Html());
    EXPECT_NE(report.find("printer"), std::string::npos);
}

TEST(ReportMailFailureTest, ConsoleModePrintsTheFailureAndRemovesTheReports) {
    const TimeoutScale scale("0.05");
    for (const FailingServer& failing : kFailingServers) {
        SCOPED_TRACE(failing.why);
        const ScanDatabase database;
        const std::string databaseBefore = ReadFile(database.path);
        const TemporaryFolderOverride temporary;
        auto server = StartServer(failing);
        ASSERT_TRUE(server->Running());
        const ScanSettings settings = SettingsFor(server, failing);
        RecordingRoutes routes(true);

        EXPECT_EQ(MailWithin(settings, database, routes, server), 0)
            << "-1: the mail was still under way after a minute";
        EXPECT_EQ(routes.Transcript(), std::string(kConsoleSending) + kConsoleFailed);
        EXPECT_TRUE(temporary.Entries().empty()) << "the reports went with the failed mail";
        if (server) {
            EXPECT_TRUE(server->MessageFiles().empty());
            EXPECT_FALSE(server->HasEvent("AUTH-COMMAND plain")) << "no login in plain text";
        }
        EXPECT_EQ(ReadFile(database.path), databaseBefore) << "the scan database is untouched";
        ExpectTheReportCanStillBeWritten(database);
    }
}

TEST(ReportMailFailureTest, WindowModeThreadRemovesTheReportsOfAFailedMail) {
    const TimeoutScale scale("0.05");
    for (const FailingServer& failing : kFailingServers) {
        SCOPED_TRACE(failing.why);
        const ScanDatabase database;
        const TemporaryFolderOverride temporary;
        auto server = StartServer(failing);
        ASSERT_TRUE(server->Running());
        const ScanSettings settings = SettingsFor(server, failing);
        RecordingRoutes routes(false);
        ReportMails mails;

        EXPECT_EQ(SendScanReportEmail(settings, database.row, database.path, routes, &mails), 1)
            << "handed to its thread";
        const bool ended = mails.Wait(kLimit);
        if (!ended) {
            server.reset();  // ends every wait of the thread
            ASSERT_TRUE(mails.Wait(kLimit));
        }
        EXPECT_TRUE(ended) << "the mail thread was still under way after a minute";
        const std::vector<ReportMailOutcome> outcomes = mails.TakeOutcomes();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_FALSE(outcomes[0].sent);
        EXPECT_EQ(failing.codes.count(outcomes[0].code), 1u) << outcomes[0].code;
        EXPECT_EQ(outcomes[0].failure, SmtpErrorText(outcomes[0].code)) << "the window can say why";
        EXPECT_TRUE(routes.Transcript().empty());
        EXPECT_TRUE(routes.Messages().empty());
        EXPECT_TRUE(temporary.Entries().empty()) << "the thread removed the reports";
        ExpectTheReportCanStillBeWritten(database);
    }
}

}  // namespace
}  // namespace ordalis::test
