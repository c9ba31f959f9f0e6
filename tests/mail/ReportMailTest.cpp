// The test mail and the scan-report mail, sent to the real test server, with the reports
// written from a real scan database.

#include "mail/ReportMail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "tests/mail/ReportMailTestHelpers.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RecordingRoutes.h"

namespace ordalis::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Upper bound for every wait on a mail's thread or on an event of the server. Each such wait is
// asserted, so running out of it ends the test there, before it looks at message files or report
// folders that may still be changing.
constexpr auto kMailThreadLimit = std::chrono::seconds(60);

// Checks the rule twice for each port: directly, and through the client that PrepareTestEmail
// makes. The clients are prepared but not sent, so no server is started and real port numbers such
// as 25 and 465 can stand in the table. The neighbours 464 and 466 show that the rule is an exact
// match and not a range.
TEST(ReportMailTest, PortRule) {
    struct Case {
        std::int32_t port;
        SmtpSecurity security;
        const char* why;
    } cases[] = {
        {465, SecurityDirectTls, "the implicit-TLS submission port"},
        {587, SecurityStartTls, "submission"},
        {25, SecurityStartTls, "no server speaks TLS from the first byte on 25"},
        {2525, SecurityStartTls, "nor on the common alternative 2525"},
        {0, SecurityStartTls, "the mail service's port, 25"},
        {464, SecurityStartTls, "a neighbour of 465"},
        {466, SecurityStartTls, "a neighbour of 465"},
        {65535, SecurityStartTls, "the last port"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(SecurityForPort(row.port), row.security) << row.port << ": " << row.why;
        auto client =
            PrepareTestEmail("localhost", row.port, kTestLogin, kTestPassword, kSender, kRecipient);
        EXPECT_EQ(client->GetSecurity(), row.security) << "test mail, port " << row.port;
    }
}

// A port other than 465 starts in plain text and must switch with STARTTLS, against the real
// server: before, such a port tried TLS from the first byte and never got a greeting.
TEST(ReportMailTest, PortOtherThan465SwitchesWithStartTls) {
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    // If the listener happened to get 465, the port rule would choose TLS from the first byte and
    // this test would no longer exercise STARTTLS.
    ASSERT_NE(server.StartTlsPort(), 465);
    EXPECT_TRUE(SendTestEmail("localhost", server.StartTlsPort(), kTestLogin, kTestPassword,
                              kSender, kRecipient));
    ASSERT_EQ(server.MessageFiles().size(), 1u);
    const ParsedMessage mail = server.Parse(server.MessageFiles()[0]);
    EXPECT_EQ(mail.meta.at("listener"), "starttls");
    EXPECT_EQ(mail.meta.at("tls"), "1");
    EXPECT_TRUE(server.HasEvent("STARTTLS"));
    for (const std::string& event : server.Events()) {
        EXPECT_NE(event, "AUTH-COMMAND plain") << "the login went only over TLS";
    }
    // The loop above also passes when no login was recorded at all; this line proves that there
    // was one and that it came after the switch to TLS.
    EXPECT_TRUE(server.HasEvent("AUTH-COMMAND tls"));
}

// Port 465 is TLS from the first byte: a listener on the real port 465, on a loopback address
// of its own so that no other service is in the way.
TEST(ReportMailTest, Port465IsTlsFromTheFirstByte) {
    SmtpServerOptions options;
    options.tlsAddress = ImplicitTlsAddress();
    options.tlsPort = 465;
    const SmtpTestServer server(options);
    // Ports below 1024 are normally reserved for root on Linux, so without root a server that does
    // not start only skips the test. As root the same failure goes on to the assertion below and
    // counts.
    if (!server.Running() && ::geteuid() != 0) {
        SKIP_ROOT_TEST() << "listening on port 465 needs root";
    }
    ASSERT_TRUE(server.Running());
    ASSERT_EQ(server.TlsPort(), 465);
    // Only the port number is passed, no security mode: the port rule must turn 465 into direct
    // TLS by itself. The host is the listener's own address, because "localhost" could lead to
    // another service on 465.
    EXPECT_TRUE(
        SendTestEmail(ImplicitTlsAddress(), 465, kTestLogin, kTestPassword, kSender, kRecipient));
    ASSERT_EQ(server.MessageFiles().size(), 1u);
    const ParsedMessage mail = server.Parse(server.MessageFiles()[0]);
    EXPECT_EQ(mail.meta.at("listener"), "tls");
    EXPECT_EQ(mail.meta.at("tls"), "1");
    EXPECT_FALSE(server.HasEvent("STARTTLS"));
}

// A server that offers no STARTTLS on a port other than 465 gets no credentials: the mail fails
// with the STARTTLS text, and no AUTH line is ever sent.
TEST(ReportMailTest, ServerWithoutStartTlsGetsNoCredentials) {
    SmtpServerOptions options;
    options.offerStartTls = false;
    const SmtpTestServer server(options);
    ASSERT_TRUE(server.Running());
    // The same refusal is checked on three paths: a prepared client, which gives the exact error
    // code; SendTestEmail, which gives only false; and the scan-report mail, which gives 0 and
    // prints the failure.
    auto client = PrepareTestEmail("localhost", server.PlainPort(), kTestLogin, kTestPassword,
                                   kSender, kRecipient);
    const std::int32_t code = SendCode(*client);
    EXPECT_EQ(code, 416);
    EXPECT_EQ(ECSmtp(code).ErrorText(), "The STARTTLS command is not supported by the server");
    client.reset();
    EXPECT_FALSE(SendTestEmail("localhost", server.PlainPort(), kTestLogin, kTestPassword, kSender,
                               kRecipient));

    const ScanDatabase database;
    const TemporaryFolderOverride temporary;
    RecordingRoutes routes(true);
    ScanSettings settings = MailSettings(server);
    // MailSettings fills in the port of the STARTTLS listener, so it has to be replaced here to
    // reach the listener that does not offer the command.
    settings.EmailPort = server.PlainPort();
    EXPECT_EQ(SendScanReportEmail(settings, database.row, database.path, routes), 0);
    EXPECT_EQ(routes.Transcript(), std::string(kConsoleSending) + kConsoleFailed);

    // Without this proof of a conversation, the checks for missing AUTH and MAIL FROM lines would
    // also pass if no client had ever connected.
    EXPECT_TRUE(server.HasEvent("EHLO plain plain")) << "the client did talk to the server";
    for (const std::string& event : server.Events()) {
        // rfind with start position 0 can match only at the beginning, so it gives 0 exactly when
        // the event starts with the prefix. "AUTH-COMMAND plain" would give 0 and fail; an event
        // with AUTH further along gives npos and passes.
        EXPECT_NE(event.rfind("AUTH", 0), 0u) << event;
        EXPECT_NE(event.rfind("MAIL FROM", 0), 0u) << event;
    }
    EXPECT_TRUE(server.MessageFiles().empty());
    // This finds the password only in its literal form. The LOGIN and PLAIN mechanisms send it in
    // base64, which would not match, so the event checks above are needed as well.
    EXPECT_EQ(server.EverythingWritten().find(kTestPassword), std::string::npos);
}

TEST(ReportMailTest, NamesAndBody) {
    std::tm time{};
    // std::tm counts years from 1900 and months from 0: 2024 is stored as 124, and month 2 is
    // March, which gives "05_Mar_2024" in the names below.
    time.tm_year = 2024 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 5;
    time.tm_hour = 9;
    time.tm_min = 7;
    // The folder is put in front of the name as it stands, so the caller must supply the closing
    // slash; an empty folder gives the bare file name.
    EXPECT_EQ(ReportFileName("/tmp/", time, "html"), "/tmp/Scan_Report_05_Mar_2024_09_07.html");
    EXPECT_EQ(ReportFileName("", time, "csv"), "Scan_Report_05_Mar_2024_09_07.csv");
    ScanReportRow row;
    row.scanDate = "05 Mar 2024 09:07";
    // The largest 64-bit unsigned value, 2^64 - 1. A body that formatted the count as a signed
    // number would show -1 instead.
    row.totalScannedHosts = 18446744073709551615ull;
    row.totalFoundHosts = 12;
    EXPECT_EQ(ReportMailBody(row),
              "Hello, \n\nHere is the summary of your MAC IP Address Scan report\n\nScan Date: 05 "
              "Mar 2024 09:07\nTotal Scanned Hosts: 18446744073709551615\nTotal Found Hosts: "
              "12\n\nDetailed HTML & CSV report is attached below.\n\n\nSent by Brevant "
              "Ordalis\n\n");
}

// Four mechanisms over three kinds of security make 12 rounds, each sending a test mail and a
// report mail. A server lives for the three rounds of one mechanism, so its message files grow
// from 2 to 4 to 6.
TEST(ReportMailTest, BothMailsOverEveryModeAndMechanism) {
    const ScanDatabase database;
    const TempFolder reports;
    const std::string html = reports.Write("Scan_Report.html", database.Html());
    const std::string csv = reports.Write("Scan_Report.csv", database.Csv());
    for (const char* mechanism : {"LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5"}) {
        SmtpServerOptions options;
        // Offering a single mechanism leaves the client no choice, so each one is really used; the
        // mechanism recorded with each message confirms it.
        options.mechanisms = {mechanism};
        const SmtpTestServer server(options);
        ASSERT_TRUE(server.Running());
        for (const SmtpSecurity security : {SecurityNone, SecurityStartTls, SecurityDirectTls}) {
            SCOPED_TRACE(std::string(mechanism) + " over " + SecurityName(security));
            const std::int32_t port = PortFor(server, security);
            auto test =
                PrepareTestEmail("localhost", port, kTestLogin, kTestPassword, kSender, kRecipient);
            // The port rule picks STARTTLS for every port but 465, so the mode is set by hand to
            // reach all three kinds of security on the test server's ports.
            test->SetSecurity(security);
            ASSERT_EQ(SendCode(*test), 0);
            test.reset();
            ScanSettings settings = MailSettings(server);
            settings.EmailPort = port;
            auto report = PrepareScanReportEmail(settings, database.row, html, csv);
            report->SetSecurity(security);
            ASSERT_EQ(SendCode(*report), 0);
            report.reset();

            const auto files = server.MessageFiles();
            // Guards the index below: with fewer than two files, size() - 2 would wrap around to a
            // huge unsigned number.
            ASSERT_GE(files.size(), 2u);
            // Earlier rounds leave their files behind, so the pair of this round is read from the
            // end: with 4 files, index 2 is the test mail and index 3 the report mail.
            const ParsedMessage testMail = server.Parse(files[files.size() - 2]);
            EXPECT_EQ(testMail.meta.at("mechanism"), mechanism);
            EXPECT_EQ(testMail.headers.at("Subject"), "Test Email from Ordalis");
            EXPECT_EQ(testMail.headers.at("X-Mailer"), "Ordalis");
            EXPECT_EQ(testMail.headers.at("Reply-To"), kSender);
            EXPECT_EQ(testMail.headers.at("X-Priority"), "3 (Normal)");
            EXPECT_FALSE(testMail.multipart);
            // The entry's own line end, then the empty line the end-of-data line adds.
            EXPECT_EQ(testMail.body, std::string(kTestMailBody) + "\n\n");

            const ParsedMessage reportMail = server.Parse(files.back());
            EXPECT_EQ(reportMail.meta.at("mechanism"), mechanism);
            EXPECT_EQ(reportMail.headers.at("Subject"), "Your Latest MAC IP Scan Report");
            EXPECT_EQ(reportMail.headers.at("X-Mailer"), "The Bat! (v8.06) Professional");
            EXPECT_EQ(reportMail.body, ReportMailBody(database.row));
            ASSERT_EQ(reportMail.attachments.size(), 2u);
            // The attachment takes the last part of the path it was given, without the folder, and
            // the HTML report comes before the CSV.
            EXPECT_EQ(reportMail.attachments[0].fileName, "Scan_Report.html");
            EXPECT_EQ(reportMail.attachments[0].content, ReadFile(html));
            EXPECT_EQ(reportMail.attachments[1].fileName, "Scan_Report.csv");
            EXPECT_EQ(reportMail.attachments[1].content, ReadFile(csv));
        }
    }
}

// Of the five mails tried here, the first and the last are sent, which is why two message files
// are expected at the end. The wrong password, the empty recipient and the impossible port each
// give false and leave no file.
TEST(ReportMailTest, TestMailTrueOnlyWhenSent) {
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    EXPECT_TRUE(SendTestEmail("localhost", server.StartTlsPort(), kTestLogin, kTestPassword,
                              kSender, kRecipient));
    EXPECT_FALSE(SendTestEmail("localhost", server.StartTlsPort(), kTestLogin, "wrong", kSender,
                               kRecipient));
    EXPECT_FALSE(
        SendTestEmail("localhost", server.StartTlsPort(), kTestLogin, kTestPassword, kSender, ""));
    // Cut to 16 bits, 70000 would become 4464 (70000 - 65536), and the mail would go to an
    // unrelated port.
    EXPECT_FALSE(SendTestEmail("localhost", 70000, kTestLogin, kTestPassword, kSender, kRecipient))
        << "a port outside 0 to 65535 is not cut to another port";
    RecordingRoutes routes(false);
    EXPECT_EQ(SendTestEmail(MailSettings(server), routes), 1);
    EXPECT_EQ(server.MessageFiles().size(), 2u);
    EXPECT_TRUE(routes.Transcript().empty());
    EXPECT_TRUE(routes.Messages().empty()) << "the dialog shows its own message";
}

TEST(ReportMailTest, ConsoleModeSendsAndPrints) {
    const ScanDatabase database;
    const TemporaryFolderOverride temporary;
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    RecordingRoutes routes(true);
    // Without a ReportMails owner the mail is sent before the call returns, so the transcript, the
    // folder and the server's files can be checked at once, with no wait.
    EXPECT_EQ(SendScanReportEmail(MailSettings(server), database.row, database.path, routes), 1);
    EXPECT_EQ(routes.Transcript(), std::string(kConsoleSending) + "...Success!");
    EXPECT_TRUE(temporary.Entries().empty()) << "the reports went with the mail";

    const auto messages = server.MessageFiles();
    ASSERT_EQ(messages.size(), 1u);
    const ParsedMessage mail = server.Parse(messages[0]);
    EXPECT_EQ(mail.meta.at("tls"), "1");
    EXPECT_EQ(mail.meta.at("listener"), "starttls");
    EXPECT_EQ(mail.body, ReportMailBody(database.row));
    ASSERT_EQ(mail.attachments.size(), 2u);
    // The names of the minute the mail was prepared in: Scan_Report_DD_Mon_YYYY_HH_MM.
    EXPECT_TRUE(IsReportName(mail.attachments[0].fileName, ".html"))
        << mail.attachments[0].fileName;
    // Html() and Csv() run the report writers again on the same database and row, so each
    // attachment is compared whole with a fresh report.
    EXPECT_EQ(mail.attachments[0].content, database.Html());
    // A known host must be in the text: comparing two reports from the same writer would not
    // notice if both lacked their hosts.
    EXPECT_NE(mail.attachments[0].content.find("10.0.0.7"), std::string::npos);
    EXPECT_TRUE(IsReportName(mail.attachments[1].fileName, ".csv")) << mail.attachments[1].fileName;
    EXPECT_EQ(mail.attachments[1].content, database.Csv());
    EXPECT_NE(mail.attachments[1].content.find("printer"), std::string::npos);
    // Both names must come from one reading of the clock. With two readings, a minute that turned
    // in between would give the pair different names.
    EXPECT_EQ(fs::path(mail.attachments[0].fileName).stem(),
              fs::path(mail.attachments[1].fileName).stem());
}

TEST(ReportMailTest, ConsoleModePrintsTheFailure) {
    const ScanDatabase database;
    const TemporaryFolderOverride temporary;
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    RecordingRoutes routes(true);
    ScanSettings settings = MailSettings(server);
    settings.EmailPassword = "wrong";
    EXPECT_EQ(SendScanReportEmail(settings, database.row, database.path, routes), 0);
    // The first part is printed before the mail is tried and the second once it has failed, so a
    // refused login shows both. Mails given up before that point, as in the tests with incomplete
    // settings or unwritable reports, print nothing.
    EXPECT_EQ(routes.Transcript(), std::string(kConsoleSending) + kConsoleFailed);
    EXPECT_TRUE(server.MessageFiles().empty());
    EXPECT_TRUE(temporary.Entries().empty()) << "the reports went with the failed mail too";
}

TEST(ReportMailTest, WindowModeSendsOnItsOwnThread) {
    const ScanDatabase database;
    const TemporaryFolderOverride temporary;
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    RecordingRoutes routes(false);
    ReportMails mails;
    // With an owner, 1 means that the mail was handed to its thread, not that it was sent.
    EXPECT_EQ(
        SendScanReportEmail(MailSettings(server), database.row, database.path, routes, &mails), 1);
    // The message file and the removal of the reports are the work of the mail's thread, so they
    // can be checked only after this wait.
    ASSERT_TRUE(mails.Wait(kMailThreadLimit));
    EXPECT_TRUE(routes.Transcript().empty());
    EXPECT_TRUE(routes.Messages().empty());
    ASSERT_EQ(server.MessageFiles().size(), 1u);
    EXPECT_EQ(server.Parse(server.MessageFiles()[0]).attachments.size(), 2u);
    EXPECT_TRUE(server.HasEvent("QUIT")) << "the thread releases the client";
    EXPECT_TRUE(temporary.Entries().empty()) << "the thread removes the reports";

    // A failing mail is just as silent, and still 1: it was handed to its thread.
    ScanSettings settings = MailSettings(server);
    settings.EmailPassword = "wrong";
    EXPECT_EQ(SendScanReportEmail(settings, database.row, database.path, routes, &mails), 1);
    ASSERT_TRUE(mails.Wait(kMailThreadLimit));
    EXPECT_TRUE(routes.Transcript().empty());
    // The one file is still that of the first mail; the refused login added none.
    EXPECT_EQ(server.MessageFiles().size(), 1u);
    EXPECT_TRUE(temporary.Entries().empty()) << "the thread removes the reports of a failure too";
}

// Two mails prepared in the same minute used to share their report files in the shared
// temporary folder: the second overwrote what the first was about to send. Each mail now has
// a private folder of its own, and the files go with the mail.
TEST(ReportMailTest, MailsOfTheSameMinuteKeepTheirOwnPrivateReports) {
    const ScanDatabase first("-first");
    const ScanDatabase second("-second");
    // If both databases gave the same report, the content checks at the end could not tell a mail
    // with the other scan's files from a correct one.
    ASSERT_NE(first.Html(), second.Html());
    const TemporaryFolderOverride temporary;
    SmtpServerOptions held;
    held.holdMail = true;
    const SmtpTestServer slow(held);
    const SmtpTestServer quick;
    ASSERT_TRUE(slow.Running());
    ASSERT_TRUE(quick.Running());

    // The first mail waits at MAIL FROM on its thread, its reports written.
    RecordingRoutes window(false);
    // Declared after the servers and the temporary folder, so it is destroyed before them: its
    // destructor waits for a mail under way, which still needs both.
    ReportMails mails;
    ASSERT_EQ(SendScanReportEmail(MailSettings(slow), first.row, first.path, window, &mails), 1);
    // Once the server has seen MAIL FROM, the reports are on disk and the client is waiting for an
    // answer, so the folder can be examined without racing the mail's thread.
    ASSERT_TRUE(slow.WaitForEvent("MAIL FROM:<scanner@example.test>", kMailThreadLimit));

    // While they exist, the reports are in one folder that only their owner can enter, each
    // readable by its owner only.
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    // Entries() descends into subfolders, so the private folder and the two reports inside it
    // arrive in one flat list and are sorted apart here.
    for (const fs::path& entry : temporary.Entries()) {
        (fs::is_directory(entry) ? folders : files).push_back(entry);
    }
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(ModeOf(folders[0]), 0700);
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path& file : files) {
        EXPECT_EQ(file.parent_path(), folders[0]);
        EXPECT_EQ(ModeOf(file), 0600) << file;
        EXPECT_TRUE(IsReportName(file.filename().string(), file.extension().string())) << file;
    }

    // A second mail of another scan in the same moment.
    RecordingRoutes console(true);
    // This mail goes to the other server on the test's own thread and is finished when the call
    // returns, all while the first is still held. The reports of both mails are therefore on disk
    // during the same time.
    EXPECT_EQ(SendScanReportEmail(MailSettings(quick), second.row, second.path, console), 1);
    // Releasing the first mail any earlier could let it finish before the second wrote its
    // reports, and a shared file would then go unnoticed.
    slow.ReleaseMail();
    ASSERT_TRUE(mails.Wait(kMailThreadLimit));

    ASSERT_EQ(slow.MessageFiles().size(), 1u);
    ASSERT_EQ(quick.MessageFiles().size(), 1u);
    const ParsedMessage firstMail = slow.Parse(slow.MessageFiles()[0]);
    const ParsedMessage secondMail = quick.Parse(quick.MessageFiles()[0]);
    ASSERT_EQ(firstMail.attachments.size(), 2u);
    ASSERT_EQ(secondMail.attachments.size(), 2u);
    EXPECT_EQ(firstMail.attachments[0].content, first.Html()) << "the first scan's own report";
    EXPECT_EQ(firstMail.attachments[1].content, first.Csv());
    EXPECT_EQ(secondMail.attachments[0].content, second.Html());
    EXPECT_EQ(secondMail.attachments[1].content, second.Csv());
    EXPECT_TRUE(IsReportName(firstMail.attachments[0].fileName, ".html"));
    EXPECT_TRUE(temporary.Entries().empty()) << "both mails removed their reports";
}

TEST(ReportMailTest, NothingHappensWithoutCompleteSettings) {
    const ScanDatabase database;
    const TemporaryFolderOverride temporary;
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    // Each row spoils one field of otherwise complete settings. The lambdas capture nothing, so
    // they convert to the plain function pointer, and the settings are built anew for each row so
    // that no change carries over.
    struct Case {
        void (*change)(ScanSettings&);
        const char* why;
    } cases[] = {
        {[](ScanSettings& s) { s.IsEmailEnabled = 0; }, "mailing off"},
        {[](ScanSettings& s) { s.EmailLogin.clear(); }, "no login"},
        {[](ScanSettings& s) { s.EmailServer.clear(); }, "no server"},
        {[](ScanSettings& s) { s.EmailFrom.clear(); }, "no sender"},
        {[](ScanSettings& s) { s.EmailSendto.clear(); }, "no recipient"},
    };
    for (const auto& row : cases) {
        RecordingRoutes routes(true);
        ScanSettings settings = MailSettings(server);
        row.change(settings);
        EXPECT_EQ(SendScanReportEmail(settings, database.row, database.path, routes), 0) << row.why;
        // Not even the "Sending" text appears: the settings are checked before anything is
        // printed, written or connected.
        EXPECT_TRUE(routes.Transcript().empty()) << row.why;
    }
    EXPECT_TRUE(temporary.Entries().empty());
    EXPECT_TRUE(server.Events().empty()) << "no connection was made";
}

TEST(ReportMailTest, HtmlReportThatCannotBeWrittenMeansNoMail) {
    const ScanDatabase database;
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    {
        const TemporaryFolderOverride temporary;
        RecordingRoutes routes(true);
        // The row is valid but its database file was never made, so the failure comes while the
        // HTML report is being written, after the private folder exists.
        EXPECT_EQ(SendScanReportEmail(MailSettings(server), database.row,
                                      database.folder.File("missing.db"), routes),
                  0);
        EXPECT_TRUE(temporary.Entries().empty()) << "the failed HTML file and its folder go";
        EXPECT_TRUE(routes.Transcript().empty());
    }
    {
        // A temporary folder in which no folder can be made, not even by root.
        const TemporaryFolderOverride temporary("/proc/self");
        // Entries() would list this object's own unused folder and not /proc/self, so this block
        // relies on the result and the transcript alone.
        RecordingRoutes routes(true);
        EXPECT_EQ(SendScanReportEmail(MailSettings(server), database.row, database.path, routes),
                  0);
        EXPECT_TRUE(routes.Transcript().empty());
    }
    EXPECT_TRUE(server.Events().empty());
}

TEST(ReportMailTest, CsvReportThatCannotBeCreatedLeavesOneAttachment) {
    const ScanDatabase database;
    const TempFolder folder;
    std::tm time{};
    time.tm_year = 2024 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 5;
    time.tm_hour = 9;
    time.tm_min = 7;
    const std::string folderPath = folder.Path().string() + "/";
    // A folder that already has the CSV's exact name keeps a file from being created there, even
    // for root, while the HTML name stays free. The name must match the time set above to the
    // minute.
    fs::create_directory(folderPath + "Scan_Report_05_Mar_2024_09_07.csv");
    const auto files =
        WriteReportAttachments(folderPath, time, ReportSource{database.path, database.row});
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->html, folderPath + "Scan_Report_05_Mar_2024_09_07.html");
    // An empty path is how a missing CSV is reported: the result still has a value, because the
    // HTML report alone is enough for a mail.
    EXPECT_TRUE(files->csv.empty());
    EXPECT_EQ(ModeOf(files->html), 0600);
    EXPECT_EQ(ReadFile(files->html), database.Html());

    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    // The empty CSV path is passed on as it is, and the client must leave that attachment out
    // instead of failing.
    auto client =
        PrepareScanReportEmail(MailSettings(server), database.row, files->html, files->csv);
    ASSERT_EQ(SendCode(*client), 0);
    client.reset();
    ASSERT_EQ(server.MessageFiles().size(), 1u);
    const ParsedMessage mail = server.Parse(server.MessageFiles()[0]);
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].fileName, "Scan_Report_05_Mar_2024_09_07.html");
}

TEST(ReportMailTest, HtmlReportThatCannotBeWrittenLeavesNoFile) {
    const ScanDatabase database;
    const TempFolder folder;
    std::tm time{};
    time.tm_year = 2024 - 1900;
    // The day has to be set because a zeroed std::tm has day 0, which is no valid date. The month
    // stays 0, which is January.
    time.tm_mday = 1;
    const std::string folderPath = folder.Path().string() + "/";
    // A failed HTML report gives no value at all, unlike a failed CSV, so the caller can tell that
    // there is nothing to send.
    EXPECT_FALSE(
        WriteReportAttachments(folderPath, time,
                               ReportSource{database.folder.File("missing.db"), database.row})
            .has_value());
    // The function itself must remove the HTML file it had begun; here no private folder is
    // deleted afterwards that would hide a leftover.
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

}  // namespace
}  // namespace ordalis::test
