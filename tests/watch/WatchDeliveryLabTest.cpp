// The real ordalis-watch binary in a namespace lab delivering its events: one mail to the real
// SMTP test server for a cycle with events and none for a quiet one; the --exec program reads
// the events with Python's own JSON parser, hostile names included; a program that hangs is
// ended at its time limit and the watch goes on.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "store/PasswordCipher.h"
#include "store/Settings.h"
#include "store/SqliteHandles.h"
#include "tests/mail/SmtpTestHelpers.h"
#include "tests/mail/SmtpTestServer.h"
#include "tests/support/DuplicateAddressHost.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WatchedProgram.h"
#include "watch/Inventory.h"

namespace ordalis {
namespace {

using test::NamespaceLab;

// Gives two lowercase digits a byte, high half first, the form Python's bytes.hex() writes, so a
// name can be compared with what reader.py puts out.
std::string Hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The unsigned type matters for bytes above 0x7f: 0xc3 gives the indexes 12 and 3, "c3", where
    // a signed char would give a negative index.
    for (const unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Holds what HTML, JSON and a terminal each treat specially: markup, an ampersand, a quote, an
// escape character and, at the end, a single backslash.
const char kHostileName[] = "<b>x</b>&\"evil\x1b[31m\\";
// A tab stands between "tab" and "here"; the last two bytes are one UTF-8 character, so that names
// beyond ASCII are covered too.
const char kOtherName[] = "tab\there \xc3\xa9";

// Each test gets a fresh lab with a mail server inside and two folders of its own. Inventory and
// settings must be written before the watch starts, since it reads them from home_.
class WatchDeliveryLab : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        if (!NamespaceLab::CanRun(&whyNot)) {
            GTEST_SKIP() << whyNot;
        }
        lab_ = std::make_unique<NamespaceLab>();
        const bool entered = lab_->RunInside(
            [this] { server_ = std::make_unique<test::SmtpTestServer>(); }, &whyNot);
        ASSERT_TRUE(entered) << whyNot;
        ASSERT_TRUE(server_ && server_->Running());
        block_ = lab_->Network().substr(0, lab_->Network().find('.', 4));
        // Four addresses: the lab host at .10, the two old devices at .11 and .12, and .13, left
        // free for a device that joins later.
        range_ = block_ + ".0.10-" + block_ + ".0.13";
    }

    // An inventory that knows two devices in the range, seen long ago under hostile names: the
    // next cycle finds the lab host at .0.10 new and both of them gone (three events).
    void WriteOldInventory() {
        std::vector<StoredHost> hosts(2);
        hosts[0].address = block_ + ".0.11";
        hosts[0].addressNumber = AddressToNumber(hosts[0].address);
        hosts[0].macAddress = "00:1A:2B:00:00:11";
        hosts[0].hostName = kHostileName;
        hosts[1].address = block_ + ".0.12";
        hosts[1].addressNumber = AddressToNumber(hosts[1].address);
        hosts[1].macAddress = "00:1A:2B:00:00:12";
        hosts[1].hostName = kOtherName;
        watch::CycleInput input;
        // Nearly 28 hours back, so that both devices have outstayed the watch's default grace by
        // its first cycle; Once passes no --grace.
        input.now = static_cast<watch::WatchTime>(std::time(nullptr)) - 100000;
        input.grace = 60;
        input.hosts = hosts;
        watch::Inventory inventory;
        std::string error;
        // Within this class the plain name Inventory is the path method below, so the type needs
        // its watch:: prefix. The path is the one Once hands to the program.
        ASSERT_TRUE(inventory.Open(Inventory(), error)) << error;
        ASSERT_TRUE(inventory.Apply(watch::ComputeCycle({}, {}, input), error)) << error;
    }

    // The settings file is created first and the encrypted password stored in it afterwards,
    // through a second connection that opens an existing file only.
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

    // ORDALIS_HOME leads the watch to the settings written here, and SSL_CERT_FILE lets OpenSSL
    // accept the test server's certificate. TMPDIR is a folder nothing else uses, so a test can
    // tell whether the watch left files behind.
    std::vector<std::string> Environment() const {
        return {"ORDALIS_HOME=" + home_.Path().string(), "NO_COLOR=1",
                "TMPDIR=" + temporary_.Path().string(),
                "SSL_CERT_FILE=" + test::Certificates().authority};
    }
    std::string Inventory() const { return home_.File("inventory.db"); }

    // Runs a single cycle and waits for its end. Calls within one test share the inventory, so a
    // second call sees only what changed since the first.
    test::ProgramResult Once(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {ORDALIS_WATCH_BINARY, "-h",       range_, "--once",
                                         "--inventory",        Inventory()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        test::ProgramResult result;
        result.exitCode = lab_->RunInScanner(argv, &result.output, Environment());
        return result;
    }

    test::TempFolder home_;
    test::TempFolder temporary_;
    std::unique_ptr<NamespaceLab> lab_;
    // Declared after lab_ and so destroyed before it: the server ends while its lab still exists.
    std::unique_ptr<test::SmtpTestServer> server_;
    std::string block_;
    std::string range_;
};

TEST_F(WatchDeliveryLab, OneMailForACycleWithEventsAndNoneForAQuietCycle) {
    // An ASSERT in a helper returns from that helper only; this wrapper makes the test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(WriteOldInventory());
    ASSERT_NO_FATAL_FAILURE(WriteMailSettings(server_->StartTlsPort()));
    test::ProgramResult result = Once({"--mail"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("not mailed"), std::string::npos) << result.output;
    std::vector<std::string> messages = server_->MessageFiles();
    ASSERT_EQ(messages.size(), 1u) << result.output;
    const test::ParsedMessage mail = server_->Parse(messages[0]);
    EXPECT_EQ(mail.headers.at("Subject"), "Ordalis watch: 3 events");
    EXPECT_EQ(mail.rcptTos, std::vector<std::string>{test::kRecipient});
    EXPECT_NE(mail.body.find("3 events"), std::string::npos) << mail.body;
    EXPECT_NE(mail.body.find("  new: " + block_ + ".0.10 "), std::string::npos) << mail.body;
    // In plain text the markup stays as it is, while the escape character becomes the four visible
    // characters \x1b. The name's own closing backslash is not doubled.
    EXPECT_NE(
        mail.body.find("  gone: " + block_ + ".0.11 00:1A:2B:00:00:11 <b>x</b>&\"evil\\x1b[31m\\"),
        std::string::npos)
        << mail.body;
    ASSERT_EQ(mail.attachments.size(), 1u);
    const std::string& html = mail.attachments[0].content;
    EXPECT_EQ(mail.attachments[0].fileName, "watch_events.html");
    // The same name in HTML: the markup characters and the quote turn into entities, and the
    // escape character is again shown as visible text.
    EXPECT_NE(html.find("<td>&lt;b&gt;x&lt;/b&gt;&amp;&quot;evil\\x1b[31m\\</td>"),
              std::string::npos)
        << html;
    // These two look through the whole page, so a raw copy of the name outside the table cell
    // fails as well.
    EXPECT_EQ(html.find("<b>x"), std::string::npos) << html;
    EXPECT_EQ(html.find('\x1b'), std::string::npos) << html;
    int rows = 0;
    // Counts rows that open with a data cell, one for each event; moving on by one character keeps
    // the search from finding the same row again.
    for (std::size_t at = html.find("<tr><td>"); at != std::string::npos;
         at = html.find("<tr><td>", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, 3) << html;

    // A quiet cycle sends nothing; the mail's private folder went with its mail.
    result = Once({"--mail"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "");
    // The server's files add up over both runs, so a count still at 1 means the second run sent
    // none.
    EXPECT_EQ(server_->MessageFiles().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(temporary_.Path()));
}

TEST_F(WatchDeliveryLab, TheExecProgramReadsTheEventsWithAStandardJsonParser) {
    ASSERT_NO_FATAL_FAILURE(WriteOldInventory());
    const std::string out = home_.File("events.txt");
    // Writes one line an event, with the name in hex: a tab, quote or escape character in it can
    // then neither break the line nor depend on the output encoding.
    const std::string reader =
        home_.Write("reader.py",
                    "import json, sys\n"
                    "document = json.load(sys.stdin)\n"
                    "with open(sys.argv[1], 'w') as out:\n"
                    "    for e in document['events']:\n"
                    "        out.write('%s %s %s\\n' % (e['event'], e['address'], "
                    "e['name'].encode('utf-8').hex()))\n");
    const test::ProgramResult result = Once({"--exec", "python3 " + reader + " '" + out + "'"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string seen = test::ReadFile(out);
    // The new device has to come before the gone ones. An empty file gives an empty word here and
    // fails too.
    EXPECT_EQ(seen.substr(0, seen.find(' ')), "new") << seen;
    // The closing newline makes the match cover the whole name, so one with anything added at its
    // end would not pass.
    EXPECT_NE(seen.find("gone " + block_ + ".0.11 " + Hex(kHostileName) + "\n"), std::string::npos)
        << seen;
    EXPECT_NE(seen.find("gone " + block_ + ".0.12 " + Hex(kOtherName) + "\n"), std::string::npos)
        << seen;
}

TEST_F(WatchDeliveryLab, AHangingExecProgramIsEndedAtItsLimitAndTheWatchGoesOn) {
    // Tells the two runs of the script apart. The first creates this file before it sleeps, so the
    // mark is there even though the run is ended by force.
    const std::string flag = home_.File("hung-once");
    const std::string script = home_.Write("hang.py",
                                           "import os, sys, time\n"
                                           "if not os.path.exists(sys.argv[1]):\n"
                                           "    open(sys.argv[1], 'w').close()\n"
                                           "    time.sleep(1000)\n"
                                           "sys.stdin.read()\n"
                                           "print('second run read its events', flush=True)\n");
    // No old inventory is written here: the event that starts a new inventory is what runs the
    // program first. The watch must live on over several cycles, hence a process in the background
    // instead of Once.
    test::WatchedProgram watch(
        {"ip", "netns", "exec", lab_->ScannerNamespace(), ORDALIS_WATCH_BINARY, "-h", range_,
         "--every", "1s", "--exec", "python3 " + script + " " + flag, "--exec-time-limit", "1s",
         "--inventory", Inventory()},
        Environment());
    ASSERT_TRUE(watch.WaitForOutput(
        [](const std::string& output) {
            return output.find("it was ended after its time limit of 1s; the watch goes on") !=
                   std::string::npos;
        },
        std::chrono::seconds(60)))
        << watch.Output();
    // A device joins: the next cycle has an event and runs the program again.
    const test::DuplicateAddressHost joined(*lab_, block_ + ".0.13");
    ASSERT_TRUE(watch.WaitForOutput(
        [](const std::string& output) {
            return output.find("second run read its events") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << watch.Output();
    // Checked without a further wait: the notice of the new device must already be out when the
    // program has read that cycle's events.
    EXPECT_NE(watch.Output().find("new: " + block_ + ".0.13 " + joined.Mac()), std::string::npos)
        << watch.Output();
    // "ip netns exec" replaces itself with the watch, so the signal reaches the watch itself,
    // which must end with status 0.
    watch.Kill(SIGTERM);
    EXPECT_EQ(watch.Wait(std::chrono::seconds(30)), 0) << watch.Output();
}

}  // namespace
}  // namespace ordalis
