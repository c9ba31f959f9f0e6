// The test mail and the scan-report mail, sent to the real test server, with the reports
// written from a real scan database.

#include "mail/ReportMail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "store/ReportWriters.h"
#include "store/ScanStore.h"
#include "tests/mail/SmtpTestHelpers.h"
#include "tests/support/RecordingRoutes.h"

namespace ordalis::test {
namespace {

namespace fs = std::filesystem;

constexpr auto kMailThreadLimit = std::chrono::seconds(60);

// TMPDIR names a fresh folder while it lives, so the report files land there.
class TemporaryFolderOverride {
  public:
    TemporaryFolderOverride() {
        if (const char* old = std::getenv("TMPDIR")) {
            previous_ = old;
            hadPrevious_ = true;
        }
        setenv("TMPDIR", folder_.Path().c_str(), 1);
    }
    ~TemporaryFolderOverride() {
        if (hadPrevious_) {
            setenv("TMPDIR", previous_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    const TempFolder& Folder() const { return folder_; }
    std::vector<std::string> Files(const std::string& extension) const {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder_.Path())) {
            if (entry.path().extension() == extension) {
                files.push_back(entry.path().string());
            }
        }
        return files;
    }

  private:
    TempFolder folder_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// A scan database with three hosts, made through the real scan store.
struct ScanDatabase {
    TempFolder folder;
    std::string path;
    ScanReportRow row;

    ScanDatabase() {
        ScanStore store;
        store.InitScanStore(1, folder.Path().string() + "/");
        EXPECT_EQ(store.CreateScanDatabase(), 1);
        const char* hosts[][4] = {{"10.0.0.1", "gateway", "00:11:22:33:44:55", "Acme Routers"},
                                  {"10.0.0.7", "printer", "00:AA:BB:CC:DD:EE", "Inkjet Ltd"},
                                  {"10.0.0.9", "Unknown", "02:00:00:00:00:09", ""}};
        for (const auto& host : hosts) {
            HostResult result;
            result.addressText = host[0];
            result.hostName = host[1];
            result.macAddress = host[2];
            result.manufacturer = host[3];
            EXPECT_EQ(store.InsertScanData(result), 1);
        }
        row.scanDate = "05 Mar 2024 09:07";
        row.localHostAddress = "10.0.0.2";
        row.localHostName = "scanner";
        row.osVersion = "Linux";
        row.scanType = 2;
        row.startAddress = "10.0.0.1";
        row.endAddress = "10.0.0.254";
        row.totalScannedHosts = 254;
        row.totalFoundHosts = 3;
        EXPECT_EQ(store.InsertScanReport(row), 1);
        store.CloseScanDatabase();
        path = store.CurrentScanDatabasePath();
    }
};

ScanSettings MailSettings(const SmtpTestServer& server) {
    ScanSettings settings;
    settings.IsEmailEnabled = 1;
    settings.EmailServer = "localhost";
    settings.EmailPort = server.TlsPort();  // not 587: TLS from the first byte
    settings.EmailLogin = kTestLogin;
    settings.EmailPassword = kTestPassword;
    settings.EmailFrom = kSender;
    settings.EmailSendto = kRecipient;
    return settings;
}

// The report file names of this minute and the next, for setting traps at them.
std::vector<std::string> LikelyNames(const std::string& folder, const char* extension) {
    std::vector<std::string> names;
    const std::time_t now = std::time(nullptr);
    for (const std::time_t when : {now, now + 60}) {
        std::tm local{};
        localtime_r(&when, &local);
        names.push_back(ReportFileName(folder + "/", local, extension));
    }
    return names;
}

const char* kConsoleSending =
    "\n\n Scanning finished. \n\n Sending Email Notification of Scan Report to admin@example.test ";
const char* kConsoleFailed =
    "...Failed!\n Alert: Please test the 'Email Settings' via Ordalis GUI application.";

TEST(ReportMailTest, PortRule) {
    struct Case {
        std::int32_t port;
        SmtpSecurity security;
    } cases[] = {{587, SecurityStartTls},
                 {465, SecurityDirectTls},
                 {25, SecurityDirectTls},
                 {2525, SecurityDirectTls},
                 {0, SecurityDirectTls}};
    for (const auto& row : cases) {
        EXPECT_EQ(SecurityForPort(row.port), row.security) << row.port;
    }
}

TEST(ReportMailTest, NamesAndBody) {
    std::tm time{};
    time.tm_year = 2024 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 5;
    time.tm_hour = 9;
    time.tm_min = 7;
    EXPECT_EQ(ReportFileName("/tmp/", time, "html"), "/tmp/Scan_Report_05_Mar_2024_09_07.html");
    EXPECT_EQ(ReportFileName("", time, "csv"), "Scan_Report_05_Mar_2024_09_07.csv");
    ScanReportRow row;
    row.scanDate = "05 Mar 2024 09:07";
    row.totalScannedHosts = 18446744073709551615ull;
    row.totalFoundHosts = 12;
    EXPECT_EQ(ReportMailBody(row),
              "Hello, \n\nHere is the summary of your MAC IP Address Scan report\n\nScan Date: 05 "
              "Mar 2024 09:07\nTotal Scanned Hosts: 18446744073709551615\nTotal Found Hosts: "
              "12\n\nDetailed HTML & CSV report is attached below.\n\n\nSent by Brevant "
              "Ordalis\n\n");
}

TEST(ReportMailTest, BothMailsOverEveryModeAndMechanism) {
    const ScanDatabase database;
    const TempFolder reports;
    const ReportSource source{database.path, database.row};
    const std::string html = reports.File("Scan_Report.html");
    const std::string csv = reports.File("Scan_Report.csv");
    {
        std::FILE* file = std::fopen(html.c_str(), "w");
        ASSERT_EQ(WriteHtmlReport(file, source), 1);
        std::fclose(file);
        file = std::fopen(csv.c_str(), "w");
        ASSERT_EQ(WriteCsvReport(file, source, 0), 1);
        std::fclose(file);
    }
    for (const char* mechanism : {"LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5"}) {
        SmtpServerOptions options;
        options.mechanisms = {mechanism};
        const SmtpTestServer server(options);
        ASSERT_TRUE(server.Running());
        for (const SmtpSecurity security : {SecurityNone, SecurityStartTls, SecurityDirectTls}) {
            SCOPED_TRACE(std::string(mechanism) + " over " + SecurityName(security));
            const std::int32_t port = PortFor(server, security);
            auto test =
                PrepareTestEmail("localhost", port, kTestLogin, kTestPassword, kSender, kRecipient);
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
            ASSERT_GE(files.size(), 2u);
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
            EXPECT_EQ(reportMail.attachments[0].fileName, "Scan_Report.html");
            EXPECT_EQ(reportMail.attachments[0].content, ReadFile(html));
            EXPECT_EQ(reportMail.attachments[1].fileName, "Scan_Report.csv");
            EXPECT_EQ(reportMail.attachments[1].content, ReadFile(csv));
        }
    }
}

TEST(ReportMailTest, TestMailTrueOnlyWhenSent) {
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    EXPECT_TRUE(SendTestEmail("localhost", server.TlsPort(), kTestLogin, kTestPassword, kSender,
                              kRecipient));
    EXPECT_FALSE(
        SendTestEmail("localhost", server.TlsPort(), kTestLogin, "wrong", kSender, kRecipient));
    EXPECT_FALSE(
        SendTestEmail("localhost", server.TlsPort(), kTestLogin, kTestPassword, kSender, ""));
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
    EXPECT_EQ(SendScanReportEmail(MailSettings(server), database.row, database.path, routes), 1);
    EXPECT_EQ(routes.Transcript(), std::string(kConsoleSending) + "...Success!");

    const auto htmlFiles = temporary.Files(".html");
    const auto csvFiles = temporary.Files(".csv");
    ASSERT_EQ(htmlFiles.size(), 1u) << "the report files stay in the temporary folder";
    ASSERT_EQ(csvFiles.size(), 1u);
    const auto messages = server.MessageFiles();
    ASSERT_EQ(messages.size(), 1u);
    const ParsedMessage mail = server.Parse(messages[0]);
    EXPECT_EQ(mail.meta.at("tls"), "1");
    EXPECT_EQ(mail.body, ReportMailBody(database.row));
    ASSERT_EQ(mail.attachments.size(), 2u);
    EXPECT_EQ(mail.attachments[0].fileName, fs::path(htmlFiles[0]).filename().string());
    EXPECT_EQ(mail.attachments[0].content, ReadFile(htmlFiles[0]));
    EXPECT_NE(mail.attachments[0].content.find("10.0.0.7"), std::string::npos);
    EXPECT_EQ(mail.attachments[1].fileName, fs::path(csvFiles[0]).filename().string());
    EXPECT_EQ(mail.attachments[1].content, ReadFile(csvFiles[0]));
    EXPECT_NE(mail.attachments[1].content.find("printer"), std::string::npos);
    // Same names as the minute they were made in: Scan_Report_DD_Mon_YYYY_HH_MM.
    const std::string name = fs::path(htmlFiles[0]).filename().string();
    EXPECT_EQ(name.size(), std::string("Scan_Report_05_Mar_2024_09_07.html").size()) << name;
    EXPECT_EQ(fs::path(csvFiles[0]).stem(), fs::path(htmlFiles[0]).stem());
    struct stat status {};
    ASSERT_EQ(stat(htmlFiles[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the inventory is readable by its owner only";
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
    EXPECT_EQ(routes.Transcript(), std::string(kConsoleSending) + kConsoleFailed);
    EXPECT_TRUE(server.MessageFiles().empty());
    EXPECT_EQ(temporary.Files(".html").size(), 1u);
}

TEST(ReportMailTest, WindowModeSendsOnItsOwnThread) {
    const ScanDatabase database;
    const TemporaryFolderOverride temporary;
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    RecordingRoutes routes(false);
    EXPECT_EQ(SendScanReportEmail(MailSettings(server), database.row, database.path, routes), 1);
    ASSERT_TRUE(WaitForReportMails(kMailThreadLimit));
    EXPECT_TRUE(routes.Transcript().empty());
    EXPECT_TRUE(routes.Messages().empty());
    ASSERT_EQ(server.MessageFiles().size(), 1u);
    EXPECT_EQ(server.Parse(server.MessageFiles()[0]).attachments.size(), 2u);
    EXPECT_TRUE(server.HasEvent("QUIT")) << "the thread releases the client";

    // A failing mail is just as silent, and still 1: it was handed to its thread.
    ScanSettings settings = MailSettings(server);
    settings.EmailPassword = "wrong";
    EXPECT_EQ(SendScanReportEmail(settings, database.row, database.path, routes), 1);
    ASSERT_TRUE(WaitForReportMails(kMailThreadLimit));
    EXPECT_TRUE(routes.Transcript().empty());
    EXPECT_EQ(server.MessageFiles().size(), 1u);
}

TEST(ReportMailTest, NothingHappensWithoutCompleteSettings) {
    const ScanDatabase database;
    const TemporaryFolderOverride temporary;
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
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
        EXPECT_TRUE(routes.Transcript().empty()) << row.why;
    }
    EXPECT_TRUE(temporary.Files(".html").empty());
    EXPECT_TRUE(server.Events().empty()) << "no connection was made";
}

TEST(ReportMailTest, HtmlReportThatCannotBeWrittenMeansNoMail) {
    const ScanDatabase database;
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    {
        const TemporaryFolderOverride temporary;
        RecordingRoutes routes(true);
        EXPECT_EQ(SendScanReportEmail(MailSettings(server), database.row,
                                      database.folder.File("missing.db"), routes),
                  0);
        EXPECT_TRUE(temporary.Files(".html").empty()) << "the failed HTML file is deleted";
        EXPECT_TRUE(routes.Transcript().empty());
    }
    {
        const TemporaryFolderOverride temporary;
        // A link at the report's name, as another user of a shared folder could place it.
        const std::string victim = temporary.Folder().Write("victim.txt", "untouched");
        for (const std::string& name : LikelyNames(temporary.Folder().Path().string(), "html")) {
            fs::create_symlink(victim, name);
        }
        RecordingRoutes routes(true);
        EXPECT_EQ(SendScanReportEmail(MailSettings(server), database.row, database.path, routes),
                  0);
        EXPECT_EQ(ReadFile(victim), "untouched");
    }
    EXPECT_TRUE(server.Events().empty());
}

TEST(ReportMailTest, CsvReportThatCannotBeCreatedLeavesOneAttachment) {
    const ScanDatabase database;
    const TemporaryFolderOverride temporary;
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    for (const std::string& name : LikelyNames(temporary.Folder().Path().string(), "csv")) {
        fs::create_directory(name);
    }
    RecordingRoutes routes(true);
    EXPECT_EQ(SendScanReportEmail(MailSettings(server), database.row, database.path, routes), 1);
    ASSERT_EQ(server.MessageFiles().size(), 1u);
    const ParsedMessage mail = server.Parse(server.MessageFiles()[0]);
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_NE(mail.attachments[0].fileName.find(".html"), std::string::npos);
}

}  // namespace
}  // namespace ordalis::test
