// The owner of the window's report mails against the real test server: it joins each mail's
// thread, tells how each mail ended, and sends on the caller's thread when it can have none.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "mail/ReportMail.h"
#include "tests/mail/ReportMailTestHelpers.h"
#include "tests/platform/RefusingThreadStarter.h"
#include "tests/support/RecordingRoutes.h"

namespace ordalis::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = std::chrono::seconds(60);
constexpr char kWrongLogin[] = "Bad login or password";
constexpr std::int32_t kWrongLoginCode = 406;

// What the ended handler was called with, and on which thread.
class EndedRecord {
  public:
    ReportMails::EndedHandler Handler() {
        return [this](const ReportMailOutcome& outcome) {
            const std::lock_guard guard(lock_);
            outcomes_.push_back(outcome);
            threads_.push_back(std::this_thread::get_id());
        };
    }
    std::vector<ReportMailOutcome> Outcomes() const {
        const std::lock_guard guard(lock_);
        return outcomes_;
    }
    std::vector<std::thread::id> Threads() const {
        const std::lock_guard guard(lock_);
        return threads_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<ReportMailOutcome> outcomes_;
    std::vector<std::thread::id> threads_;
};

// Settings whose port no longer takes connections: the server that had it is gone.
ScanSettings SettingsOfAGoneServer() {
    const SmtpTestServer gone;
    EXPECT_TRUE(gone.Running());
    return MailSettings(gone);
}

TEST(ReportMailOutcomeTest, TheOwnerHearsHowEachMailEnded) {
    const ScanDatabase database;
    const TemporaryFolderOverride temporary;
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    ScanSettings wrongPassword = MailSettings(server);
    wrongPassword.EmailPassword = "wrong";
    // A refused connection fails at once (104) or once the wait for it ends (109, which has
    // no text of its own).
    const struct {
        ScanSettings settings;
        bool sent;
        std::set<std::int32_t> codes;
        const char* why;
    } cases[] = {
        {MailSettings(server), true, {0}, "a good server"},
        {wrongPassword, false, {kWrongLoginCode}, "a refused login"},
        {SettingsOfAGoneServer(), false, {104, 109}, "a closed port"},
    };
    RecordingRoutes routes(false);
    EndedRecord record;
    ReportMails mails;
    mails.SetEndedHandler(record.Handler());
    for (const auto& c : cases) {
        EXPECT_EQ(SendScanReportEmail(c.settings, database.row, database.path, routes, &mails), 1)
            << c.why << ": handed to its thread";
        ASSERT_TRUE(mails.Wait(kLimit)) << c.why;
        const std::vector<ReportMailOutcome> outcomes = mails.TakeOutcomes();
        ASSERT_EQ(outcomes.size(), 1u) << c.why;
        EXPECT_EQ(outcomes[0].sent, c.sent) << c.why;
        EXPECT_EQ(c.codes.count(outcomes[0].code), 1u) << c.why << ": " << outcomes[0].code;
        EXPECT_EQ(outcomes[0].failure, c.sent ? "" : SmtpErrorText(outcomes[0].code)) << c.why;
        EXPECT_TRUE(temporary.Entries().empty()) << c.why << ": the reports went with the mail";
    }
    EXPECT_TRUE(mails.TakeOutcomes().empty()) << "each outcome is taken once";
    EXPECT_EQ(server.MessageFiles().size(), 1u);
    EXPECT_TRUE(routes.Transcript().empty());
    EXPECT_TRUE(routes.Messages().empty()) << "the owner tells, the routes do not";

    const std::vector<ReportMailOutcome> handed = record.Outcomes();
    ASSERT_EQ(handed.size(), 3u) << "the handler heard of every mail before it counted as ended";
    for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(handed[i].sent, cases[i].sent) << cases[i].why;
        EXPECT_EQ(cases[i].codes.count(handed[i].code), 1u) << cases[i].why;
        EXPECT_NE(record.Threads()[i], std::this_thread::get_id())
            << cases[i].why << ": called on the mail's own thread";
    }

    // A cleared handler hears of no later mail; the owner still keeps its outcome.
    mails.SetEndedHandler({});
    EXPECT_EQ(
        SendScanReportEmail(MailSettings(server), database.row, database.path, routes, &mails), 1);
    ASSERT_TRUE(mails.Wait(kLimit));
    EXPECT_EQ(record.Outcomes().size(), 3u);
    const std::vector<ReportMailOutcome> last = mails.TakeOutcomes();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_TRUE(last[0].sent);
    EXPECT_EQ(server.MessageFiles().size(), 2u);
}

// The owner goes while its mail still waits for the server: it waits for the mail, which is
// sent, tells how it ended and removes its reports before the owner is gone.
TEST(ReportMailOutcomeTest, TheOwnerWaitsForTheMailsStillUnderWayWhenItGoes) {
    const ScanDatabase database;
    const TemporaryFolderOverride temporary;
    SmtpServerOptions held;
    held.holdMail = true;
    const SmtpTestServer server(held);
    ASSERT_TRUE(server.Running());
    RecordingRoutes routes(false);
    EndedRecord record;
    std::thread release;
    {
        ReportMails mails;
        mails.SetEndedHandler(record.Handler());
        ASSERT_EQ(
            SendScanReportEmail(MailSettings(server), database.row, database.path, routes, &mails),
            1);
        ASSERT_TRUE(server.WaitForEvent("MAIL FROM:<scanner@example.test>", kLimit));
        EXPECT_FALSE(mails.Wait(0ms)) << "the server holds the mail";
        EXPECT_TRUE(record.Outcomes().empty());
        release = std::thread([&server] { server.ReleaseMail(); });
    }
    release.join();
    const std::vector<ReportMailOutcome> handed = record.Outcomes();
    ASSERT_EQ(handed.size(), 1u) << "the mail ended before its owner went";
    EXPECT_TRUE(handed[0].sent);
    EXPECT_EQ(server.MessageFiles().size(), 1u);
    EXPECT_TRUE(temporary.Entries().empty()) << "the reports went before the owner did";
}

// No thread for the mail: it is sent on the caller's thread before the call returns, and the
// owner tells its outcome as for any other mail.
TEST(ReportMailOutcomeTest, ARefusedThreadSendsTheMailOnTheCallersThread) {
    const ScanDatabase database;
    const TemporaryFolderOverride temporary;
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    ScanSettings wrongPassword = MailSettings(server);
    wrongPassword.EmailPassword = "wrong";
    RecordingRoutes routes(false);
    platform::test::RefusingThreadStarter refusing({}, true);
    EndedRecord record;
    ReportMails mails(refusing);
    mails.SetEndedHandler(record.Handler());

    EXPECT_EQ(
        SendScanReportEmail(MailSettings(server), database.row, database.path, routes, &mails), 1);
    EXPECT_EQ(server.MessageFiles().size(), 1u) << "sent before the call returned";
    EXPECT_TRUE(temporary.Entries().empty());
    EXPECT_EQ(SendScanReportEmail(wrongPassword, database.row, database.path, routes, &mails), 0)
        << "a mail sent here that failed";
    EXPECT_TRUE(temporary.Entries().empty());
    EXPECT_EQ(refusing.Refused(), 2);
    EXPECT_TRUE(mails.Wait(0ms)) << "nothing is under way";

    const std::vector<ReportMailOutcome> outcomes = mails.TakeOutcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].sent);
    EXPECT_EQ(outcomes[0].failure, "");
    EXPECT_FALSE(outcomes[1].sent);
    EXPECT_EQ(outcomes[1].code, kWrongLoginCode);
    EXPECT_EQ(outcomes[1].failure, kWrongLogin);
    ASSERT_EQ(record.Outcomes().size(), 2u);
    for (const std::thread::id thread : record.Threads()) {
        EXPECT_EQ(thread, std::this_thread::get_id()) << "the handler ran on the caller's thread";
    }
    EXPECT_TRUE(routes.Transcript().empty());
    EXPECT_TRUE(routes.Messages().empty());
}

}  // namespace
}  // namespace ordalis::test
