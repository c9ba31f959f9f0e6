// A real command-line scan of the namespace lab with mailing on: the binary mails its HTML and
// CSV reports to the real SMTP test server inside the lab, or goes on without the mail when
// the server is down.

#include <signal.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/ReportMail.h"
#include "net/Address.h"
#include "store/FileStream.h"
#include "store/PasswordCipher.h"
#include "store/ReportWriters.h"
#include "store/Settings.h"
#include "store/SqliteHandles.h"
#include "tests/app/RunningProgram.h"
#include "tests/mail/SmtpTestHelpers.h"
#include "tests/mail/SmtpTestServer.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

namespace fs = std::filesystem;
using test::NamespaceLab;

constexpr auto kRunLimit = std::chrono::seconds(180);

constexpr char kSending[] =
    "\n\n Scanning finished. \n\n Sending Email Notification of Scan Report to ";
constexpr char kSuccess[] = "...Success!";
constexpr char kFailed[] =
    "...Failed!\n Alert: Please test the 'Email Settings' via Ordalis GUI application.";
// The first line of the scan summary, which follows the mail lines.
constexpr char kSummaryStart[] = "\n\n\n **********************************************";

class CommandLineMailLab : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        if (!NamespaceLab::CanRun(&whyNot)) {
            GTEST_SKIP() << whyNot;
        }
        lab_ = std::make_unique<NamespaceLab>();
        // Started from a thread inside the lab, the server process lives in the scanner's
        // namespace and listens on its loopback; it outlives that thread.
        const bool entered = lab_->RunInside(
            [this] { server_ = std::make_unique<test::SmtpTestServer>(); }, &whyNot);
        ASSERT_TRUE(entered) << whyNot;
        ASSERT_TRUE(server_ && server_->Running());
        const std::string base = lab_->Network().substr(0, lab_->Network().rfind('.'));
        first_ = base + ".1";
        last_ = base + ".254";
    }

    // A settings file with mailing on, written before the first run. The server is named by
    // its address: the lab puts its own hosts file in place.
    void WriteMailSettings(std::uint16_t port) {
        ScanSettings settings;
        settings.DatabaseFolderPath = home_.Path().string() + "/";
        settings.IsEmailEnabled = 1;
        settings.EmailServer = "127.0.0.1";
        settings.EmailPort = port;
        settings.EmailLogin = test::kTestLogin;
        settings.EmailFrom = test::kSender;
        settings.EmailSendto = test::kRecipient;
        const std::string path = home_.File(kSettingsFileName);
        ASSERT_EQ(CreateSettingsDatabase(settings, path), 1);
        std::vector<unsigned char> blob;
        ASSERT_EQ(EncryptPassword(test::kTestPassword, blob), 1);
        const SqliteConnection connection = OpenDatabase(path, SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(connection);
        ASSERT_EQ(UpdatePasswordBlob(connection.get(), blob), 1);
    }

    // Scans the lab range with the binary inside the lab; its temporary folder is ours and
    // it trusts the test authority.
    int Scan(const std::string& report, std::string* output) {
        return lab_->RunInScanner({ORDALIS_BINARY, "-o", report, "-h", first_ + "-" + last_},
                                  output,
                                  {"ORDALIS_HOME=" + home_.Path().string(), "NO_COLOR=1",
                                   "TMPDIR=" + temporary_.Path().string(),
                                   "SSL_CERT_FILE=" + test::Certificates().authority},
                                  kRunLimit);
    }

    std::string ScanDatabase() const {
        for (const auto& entry : fs::directory_iterator(home_.Path())) {
            if (entry.path().filename().string().rfind("scan_db_", 0) == 0) {
                return entry.path().string();
            }
        }
        return {};
    }

    // The ScanReport row the run stored.
    static bool ReadStoredReport(const std::string& database, ScanReportRow* row) {
        const SqliteConnection connection = OpenDatabase(database, SQLITE_OPEN_READONLY);
        if (!connection) {
            return false;
        }
        const SqliteStatement statement =
            Prepare(connection.get(),
                    "SELECT ScanDate, LocalHostAddress, LocalHostName, OSVersion, ScanType, "
                    "StartAddress, EndAddress, TotalScanHosts, TotalFoundHosts, IPListFile "
                    "FROM ScanReport");
        if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
            return false;
        }
        sqlite3_stmt* s = statement.get();
        row->scanDate = ColumnText(s, 0);
        row->localHostAddress = ColumnText(s, 1);
        row->localHostName = ColumnText(s, 2);
        row->osVersion = ColumnText(s, 3);
        row->scanType = sqlite3_column_int(s, 4);
        row->startAddress = ColumnText(s, 5);
        row->endAddress = ColumnText(s, 6);
        row->totalScannedHosts = static_cast<std::uint64_t>(sqlite3_column_int64(s, 7));
        row->totalFoundHosts = sqlite3_column_int(s, 8);
        row->ipListFile = ColumnText(s, 9);
        return true;
    }

    // What a report writer gives for the source.
    static std::string Written(const std::function<int(std::FILE*)>& write) {
        const test::TempFolder folder;
        const std::string path = folder.File("report");
        {
            const FileStream file(std::fopen(path.c_str(), "w"));
            if (!file || write(file.get()) != 1) {
                return "(the writer failed)";
            }
        }
        return test::ReadFile(path);
    }

    // The report files the mail left in the temporary folder.
    // What the run left in the temporary folder it was given.
    std::vector<std::string> LeftFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(temporary_.Path())) {
            files.push_back(entry.path().string());
        }
        return files;
    }

    // The finish line, the mail lines on one line with the outcome, then the summary.
    static std::string FinishedAndMailed(const ScanReportRow& row, const char* outcome) {
        return "\n\n Finished scanning " + std::to_string(row.totalScannedHosts) +
               " hosts. Found " + std::to_string(row.totalFoundHosts) + " Hosts" + kSending +
               test::kRecipient + " " + outcome + kSummaryStart;
    }

    test::TempFolder home_;
    test::TempFolder temporary_;
    std::unique_ptr<NamespaceLab> lab_;
    // Declared after the lab, so the server stops before the lab is taken down.
    std::unique_ptr<test::SmtpTestServer> server_;
    std::string first_;
    std::string last_;
};

TEST_F(CommandLineMailLab, ScanMailsBothReportsToTheServer) {
    ASSERT_NO_FATAL_FAILURE(WriteMailSettings(server_->StartTlsPort()));
    const std::string report = home_.File("report.html");
    std::string output;
    ASSERT_EQ(Scan(report, &output), 0) << output;

    const std::string database = ScanDatabase();
    ScanReportRow row;
    ASSERT_TRUE(ReadStoredReport(database, &row)) << database;
    ASSERT_GT(row.totalFoundHosts, 0);
    EXPECT_NE(output.find(FinishedAndMailed(row, kSuccess)), std::string::npos) << output;
    EXPECT_NE(output.find("\n Scan Report File:   " + report + " "), std::string::npos) << output;
    EXPECT_EQ(output.find(test::kTestPassword), std::string::npos);

    EXPECT_TRUE(LeftFiles().empty()) << "the attachments' private folder goes with the mail";

    const auto messages = server_->MessageFiles();
    ASSERT_EQ(messages.size(), 1U);
    const test::ParsedMessage mail = server_->Parse(messages[0]);
    EXPECT_EQ(mail.meta.at("listener"), "starttls") << "a port other than 465 asks for STARTTLS";
    EXPECT_EQ(mail.meta.at("tls"), "1");
    EXPECT_EQ(mail.meta.at("mail_from"), test::kSender);
    EXPECT_EQ(mail.rcptTos, std::vector<std::string>{test::kRecipient});
    EXPECT_EQ(mail.defects, 0);
    EXPECT_EQ(mail.headers.at("Subject"), "Your Latest MAC IP Scan Report");
    EXPECT_EQ(mail.headers.at("X-Mailer"), "The Bat! (v8.06) Professional");
    EXPECT_EQ(mail.body, ReportMailBody(row));

    const ReportSource source{database, row};
    ASSERT_EQ(mail.attachments.size(), 2U);
    const auto& html = mail.attachments[0];
    const auto& csv = mail.attachments[1];
    EXPECT_TRUE(html.fileName.starts_with("Scan_Report_") && html.fileName.ends_with(".html"))
        << html.fileName;
    EXPECT_EQ(html.content,
              Written([&](std::FILE* file) { return WriteHtmlReport(file, source); }));
    EXPECT_EQ(html.content, test::ReadFile(report)) << "the run's own report of the same scan";
    EXPECT_EQ(csv.fileName, html.fileName.substr(0, html.fileName.size() - 4) + "csv");
    EXPECT_EQ(csv.content,
              Written([&](std::FILE* file) { return WriteCsvReport(file, source, 0); }));
    for (const auto& host : lab_->Hosts()) {
        const AddressNumber address = AddressToNumber(host.address);
        if (address >= AddressToNumber(first_) && address <= AddressToNumber(last_)) {
            EXPECT_NE(csv.content.find(host.address + ","), std::string::npos) << host.address;
            EXPECT_NE(csv.content.find(host.mac), std::string::npos) << host.address;
        }
    }
    EXPECT_TRUE(server_->HasEvent("QUIT")) << "the released client ends the dialogue";
}

TEST_F(CommandLineMailLab, ServerDownPrintsTheFailureAndTheReportIsStillWritten) {
    const std::uint16_t port = server_->StartTlsPort();
    server_.reset();  // nothing listens on its port any more
    ASSERT_NO_FATAL_FAILURE(WriteMailSettings(port));
    const std::string report = home_.File("report.csv");
    std::string output;
    ASSERT_EQ(Scan(report, &output), 0) << output;

    const std::string database = ScanDatabase();
    ScanReportRow row;
    ASSERT_TRUE(ReadStoredReport(database, &row)) << database;
    ASSERT_GT(row.totalFoundHosts, 0);
    EXPECT_NE(output.find(FinishedAndMailed(row, kFailed)), std::string::npos) << output;
    EXPECT_NE(output.find("\n Scan Report File:   " + report + " "), std::string::npos) << output;
    EXPECT_NE(output.find("\n Scan Database File: " + database + " "), std::string::npos) << output;
    const ReportSource source{database, row};
    EXPECT_EQ(test::ReadFile(report),
              Written([&](std::FILE* file) { return WriteCsvReport(file, source, 0); }));
    EXPECT_TRUE(LeftFiles().empty()) << "a failed mail removes its attachments too";
}

// A server that holds the mail after MAIL FROM, while the attachments' folder is there: a stop
// request ends the exchange at once (the mail's own waits last a minute), and a second
// Ctrl+C, which ends the run without waiting for anything, still removes that folder.
TEST_F(CommandLineMailLab, CtrlCDuringAStalledMailEndsItAndLeavesNoReportBehind) {
    for (const int interrupts : {1, 2}) {
        SCOPED_TRACE(interrupts);
        server_.reset();
        std::string whyNot;
        ASSERT_TRUE(lab_->RunInside(
            [this] {
                test::SmtpServerOptions options;
                options.holdMail = true;
                server_ = std::make_unique<test::SmtpTestServer>(options);
            },
            &whyNot))
            << whyNot;
        ASSERT_TRUE(server_ && server_->Running());
        fs::remove(home_.File(kSettingsFileName));
        ASSERT_NO_FATAL_FAILURE(WriteMailSettings(server_->StartTlsPort()));
        const std::string report = home_.File("report.csv");
        test::RunningProgram run({"ip", "netns", "exec", lab_->ScannerNamespace(), ORDALIS_BINARY,
                                  "-o", report, "-h", first_ + "-" + last_},
                                 {"ORDALIS_HOME=" + home_.Path().string(), "NO_COLOR=1",
                                  "TMPDIR=" + temporary_.Path().string(),
                                  "SSL_CERT_FILE=" + test::Certificates().authority});
        ASSERT_TRUE(run.Started()) << run.Output();
        ASSERT_TRUE(server_->WaitForEvent(std::string("MAIL FROM:<") + test::kSender + ">",
                                          std::chrono::milliseconds(kRunLimit)))
            << run.Output();
        EXPECT_FALSE(LeftFiles().empty()) << "the reports wait in their folder";
        run.Signal(SIGINT);
        if (interrupts == 2) {
            ASSERT_TRUE(run.WaitUntilTaken(SIGINT, std::chrono::seconds(30)));
            run.Signal(SIGINT);
        }
        // Well below the minute the held reply may take: only the stop ends the mail so soon.
        EXPECT_EQ(run.Wait(std::chrono::seconds(40)), 128 + SIGINT) << run.Output();
        EXPECT_FALSE(server_->HasEvent("RELEASED")) << run.Output();
        if (interrupts == 1) {
            EXPECT_NE(run.Output().find(kFailed), std::string::npos) << run.Output();
        }
        const std::vector<std::string> left = LeftFiles();
        EXPECT_TRUE(left.empty()) << "no report of the network is left behind: "
                                  << (left.empty() ? "" : left.front()) << " and "
                                  << (left.empty() ? 0 : left.size() - 1) << " more";
        server_->ReleaseMail();
    }
}

}  // namespace
}  // namespace ordalis
