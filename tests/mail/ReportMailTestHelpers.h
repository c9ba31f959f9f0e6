#pragma once

// What the scan-report mail tests share: a temporary folder of their own, a real scan
// database, the mail settings for a test server, and the reports as the writers make them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "mail/ReportMail.h"
#include "store/ReportWriters.h"
#include "store/ScanStore.h"
#include "tests/mail/SmtpTestHelpers.h"

namespace ordalis::test {

// TMPDIR names a fresh folder while it lives, so the report files land there.
class TemporaryFolderOverride {
  public:
    TemporaryFolderOverride() : TemporaryFolderOverride(std::string()) {}
    // Another folder as TMPDIR, e.g. one where nothing can be made.
    explicit TemporaryFolderOverride(const std::string& path) {
        // The test certificates live for the whole process in the temporary folder of the
        // moment: made first, they stay outside the folder this object removes.
        Certificates();
        if (const char* old = std::getenv("TMPDIR")) {
            previous_ = old;
            hadPrevious_ = true;
        }
        setenv("TMPDIR", path.empty() ? folder_.Path().c_str() : path.c_str(), 1);
    }
    ~TemporaryFolderOverride() {
        if (hadPrevious_) {
            setenv("TMPDIR", previous_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
    TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;

    const TempFolder& Folder() const { return folder_; }
    // Everything in the folder, at any depth, but for the test's own folders (a server's,
    // a parser's) made there while TMPDIR named it.
    std::vector<std::filesystem::path> Entries() const {
        std::vector<std::filesystem::path> entries;
        auto entry = std::filesystem::recursive_directory_iterator(folder_.Path());
        for (; entry != std::filesystem::recursive_directory_iterator(); ++entry) {
            if (entry.depth() == 0 &&
                entry->path().filename().string().rfind("ordalis-test-", 0) == 0) {
                entry.disable_recursion_pending();
                continue;
            }
            entries.push_back(entry->path());
        }
        return entries;
    }

  private:
    TempFolder folder_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Sets ORDALIS_SMTP_TIMEOUT_SCALE while it lives, so every client made meanwhile waits that
// fraction of the step table's time-outs.
class TimeoutScale {
  public:
    explicit TimeoutScale(const char* factor) { setenv("ORDALIS_SMTP_TIMEOUT_SCALE", factor, 1); }
    ~TimeoutScale() { unsetenv("ORDALIS_SMTP_TIMEOUT_SCALE"); }
    TimeoutScale(const TimeoutScale&) = delete;
    TimeoutScale& operator=(const TimeoutScale&) = delete;
};

// A scan database with three hosts, made through the real scan store; the tag goes into the
// host names, so two databases give different reports.
struct ScanDatabase {
    TempFolder folder;
    std::string path;
    ScanReportRow row;

    explicit ScanDatabase(const std::string& tag = "") {
        ScanStore store;
        store.InitScanStore(1, folder.Path().string() + "/");
        EXPECT_EQ(store.CreateScanDatabase(), 1);
        const std::string hosts[][4] = {
            {"10.0.0.1", "gateway" + tag, "00:11:22:33:44:55", "Acme Routers"},
            {"10.0.0.7", "printer" + tag, "00:AA:BB:CC:DD:EE", "Inkjet Ltd"},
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

    // The report as the writer makes it from this database.
    std::string Report(const std::function<int(std::FILE*, const ReportSource&)>& write) const {
        const TempFolder out;
        const std::string file = out.File("report");
        std::FILE* stream = std::fopen(file.c_str(), "w");
        EXPECT_NE(stream, nullptr);
        if (stream == nullptr) {
            return {};
        }
        EXPECT_EQ(write(stream, ReportSource{path, row}), 1);
        std::fclose(stream);
        return ReadFile(file);
    }
    std::string Html() const { return Report(WriteHtmlReport); }
    std::string Csv() const {
        return Report([](std::FILE* f, const ReportSource& s) { return WriteCsvReport(f, s, 0); });
    }
};

// Mail settings for the server's STARTTLS listener: its port is not 465, so the port rule asks
// for STARTTLS.
inline ScanSettings MailSettings(const SmtpTestServer& server) {
    ScanSettings settings;
    settings.IsEmailEnabled = 1;
    settings.EmailServer = "localhost";
    settings.EmailPort = server.StartTlsPort();
    settings.EmailLogin = kTestLogin;
    settings.EmailPassword = kTestPassword;
    settings.EmailFrom = kSender;
    settings.EmailSendto = kRecipient;
    return settings;
}

// Whether the name is a report name of the mail: Scan_Report_05_Mar_2024_09_07.html.
inline bool IsReportName(const std::string& name, const std::string& extension) {
    static const std::regex pattern(
        "Scan_Report_[0-3][0-9]_(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)_[0-9]{4}_"
        "[0-2][0-9]_[0-5][0-9]\\.(html|csv)");
    return std::regex_match(name, pattern) && name.size() > extension.size() &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

// The permission bits of a path, or -1.
inline int ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

inline constexpr char kConsoleSending[] =
    "\n\n Scanning finished. \n\n Sending Email Notification of Scan Report to admin@example.test ";
inline constexpr char kConsoleFailed[] =
    "...Failed!\n Alert: Please test the 'Email Settings' via Ordalis GUI application.";

}  // namespace ordalis::test
