/*
 * Checks the functions that turn a chosen host tool and the text of an address cell into something
 * to run, together with the texts a remote shutdown needs. The tests start no program: they
 * compare returned values word for word, and the tables stream a row's reason into the failure so
 * that a broken row names itself. The remote shutdown is covered in pieces: first the command with
 * its message and restart flag, then the argument vector, then the text of the credentials file
 * and the check on what that file can carry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/hostactions/HostToolCommands.h"
#include "ui/hostactions/RemoteShutdown.h"

namespace ordalis::ui {
namespace {

using Argv = std::vector<std::string>;

// A refused cell gives an empty string. The two padded rows show the limit of 999 characters: 995
// blanks plus the 8 characters of the address make 1003, so the cut leaves "10.0" and nothing is
// found, while 990 plus 8 make 998 and the address is read whole.
TEST(HostFromAddressCell, TakesOnlyADottedIpv4AddressWithoutSurroundingWhiteSpace) {
    struct Case {
        std::string cell;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {"192.168.0.7", "192.168.0.7", "a plain address"},
        {" \t192.168.0.7\r\n ", "192.168.0.7", "white space around is trimmed"},
        {"", "", "an empty cell"},
        {" \t ", "", "white space only"},
        {"printer01", "", "a host name is no address"},
        {"192.168.0", "", "three octets"},
        {"192.168.0.256", "", "an octet above 255"},
        {"192.168.0.7; rm -rf ~", "", "a command after the address"},
        {"192.168.0.7 -oProxyCommand=x", "", "an option after the address"},
        {"-192.168.0.7", "", "a leading dash"},
        {"192.168.0.7/24", "", "a prefix length"},
        {"0.0.0.0", "", "0.0.0.0 is the failure value"},
        {std::string(995, ' ') + "10.0.0.1", "", "only the first 999 characters are read"},
        {std::string(990, ' ') + "10.0.0.1", "10.0.0.1", "an address within 999 characters"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostFromAddressCell(c.cell), c.expected) << c.why;
    }
}

// The arguments are expected as separate vector elements, not as one command line. The website row
// has a URL and an empty vector; the two shutdown rows have neither, and the vector for a remote
// shutdown is tested apart under RemoteShutdownArguments.
TEST(BuildHostToolCommand, GivesEachToolItsArgumentVectorAndPackage) {
    const std::string host = "192.168.0.7";
    struct Case {
        int code;
        ToolLaunch launch;
        Argv argv;
        const char* url;
        const char* program;
        const char* package;
        const char* why;
    };
    const Case cases[] = {
        {kToolPutty, ToolLaunch::kHidden, {"putty"}, "", "putty", "putty", "PuTTY without a host"},
        {kToolPing,
         ToolLaunch::kConsole,
         {"ping", host},
         "",
         "ping",
         "iputils-ping",
         "ping runs until stopped"},
        {kToolTracert,
         ToolLaunch::kConsole,
         {"traceroute", host},
         "",
         "traceroute",
         "traceroute",
         "traceroute, with no shell"},
        {kToolRdp,
         ToolLaunch::kConsole,
         {"xfreerdp", "/v:" + host},
         "",
         "xfreerdp",
         "freerdp2-x11",
         "remote desktop"},
        {kToolFtp, ToolLaunch::kConsole, {"ftp", host}, "", "ftp", "tnftp", "FTP"},
        {kToolSsh,
         ToolLaunch::kConsole,
         {"ssh", "root@" + host},
         "",
         "ssh",
         "openssh-client",
         "SSH as root"},
        {kToolTelnet,
         ToolLaunch::kConsole,
         {"telnet", host},
         "",
         "telnet",
         "inetutils-telnet",
         "Telnet"},
        {kToolWebsite,
         ToolLaunch::kOpenUrl,
         {},
         "http://192.168.0.7",
         "xdg-open",
         "xdg-utils",
         "Open Website"},
        {kToolShares,
         ToolLaunch::kOpenWith,
         {"xdg-open", "smb://192.168.0.7/"},
         "smb://192.168.0.7/",
         "xdg-open",
         "xdg-utils",
         "Open Shares in the file manager"},
        {kToolReboot, ToolLaunch::kRemoteShutdown, {}, "", "net", "samba-common-bin", "Reboot"},
        {kToolShutdown, ToolLaunch::kRemoteShutdown, {}, "", "net", "samba-common-bin", "Shutdown"},
    };
    for (const Case& c : cases) {
        const HostToolCommand command = BuildHostToolCommand(c.code, host);
        EXPECT_EQ(command.launch, c.launch) << c.why;
        EXPECT_EQ(command.argv, c.argv) << c.why;
        EXPECT_EQ(command.url, c.url) << c.why;
        EXPECT_EQ(command.program, c.program) << c.why;
        EXPECT_EQ(command.package, c.package) << c.why;
        // The host is kept in the command even where the vector leaves it out, as for PuTTY and
        // the two shutdown tools.
        EXPECT_EQ(command.host, host) << c.why;
        // Only the trace is read after its program has ended.
        EXPECT_EQ(command.window, c.code == kToolTracert
                                      ? platform::TerminalWindow::kStaysOpen
                                      : platform::TerminalWindow::kClosesWithProgram)
            << c.why;
    }
}

// The same true or false, given to RemoteShutdownArguments, decides whether "-r" is added and the
// computer starts again.
TEST(BuildHostToolCommand, RemoteShutdownCarriesTheMessageAndTheRestartFlag) {
    const HostToolCommand reboot = BuildHostToolCommand(kToolReboot, "10.0.0.5");
    EXPECT_EQ(reboot.shutdownMessage, "Rebooting your computer in 15 seconds - Admin");
    EXPECT_TRUE(reboot.restart);
    const HostToolCommand shutdown = BuildHostToolCommand(kToolShutdown, "10.0.0.5");
    EXPECT_EQ(shutdown.shutdownMessage, "Shutting down your computer in 15 seconds - Admin");
    EXPECT_FALSE(shutdown.restart);
}

TEST(BuildHostToolCommand, UnknownCodesDoNothing) {
    // None of these numbers may fall through to a tool. Launch kind, vector and program are all
    // checked, so a caller looking at any of them finds nothing to run.
    for (const int code : {0, 100, 113, -1, 32809}) {
        const HostToolCommand command = BuildHostToolCommand(code, "10.0.0.5");
        EXPECT_EQ(command.launch, ToolLaunch::kNone) << code;
        EXPECT_TRUE(command.argv.empty()) << code;
        EXPECT_TRUE(command.program.empty()) << code;
    }
}

// Whatever a host text holds, it stays one word of the vector; nothing gets to split it.
TEST(BuildHostToolCommand, KeepsAnyHostTextAsOneArgument) {
    // Holds characters to which a shell gives a meaning: separators, substitutions, a pipe, quotes
    // and a wildcard. Joined into one command line, the text would fall apart into several words
    // and commands.
    const std::string hostile = "10.0.0.1; touch /tmp/x $(id) `id` | cat & \"q\" 'q' *";
    const HostToolCommand ping = BuildHostToolCommand(kToolPing, hostile);
    EXPECT_EQ(ping.argv, (Argv{"ping", hostile}));
    EXPECT_EQ(BuildHostToolCommand(kToolTracert, hostile).argv, (Argv{"traceroute", hostile}));
    EXPECT_EQ(BuildHostToolCommand(kToolSsh, hostile).argv, (Argv{"ssh", "root@" + hostile}));
}

// The package name has to appear twice, in the sentence and in the install command. In the second
// case program and package differ, which would show the two arguments being swapped.
TEST(MissingProgramMessage, NamesTheProgramAndTheDebianPackage) {
    EXPECT_EQ(MissingProgramMessage("traceroute", "traceroute"),
              "The program 'traceroute' is not installed.\nPlease install the Debian package "
              "'traceroute' (sudo apt install traceroute) and try again.");
    EXPECT_EQ(MissingProgramMessage("net", "samba-common-bin"),
              "The program 'net' is not installed.\nPlease install the Debian package "
              "'samba-common-bin' (sudo apt install samba-common-bin) and try again.");
    EXPECT_EQ(MissingTerminalMessage(),
              "No terminal window program is installed.\nPlease install the Debian package "
              "'xterm' (sudo apt install xterm) and try again.");
}

// The value after "-t" is the 15 seconds that both messages announce, so a change to one has to be
// made in the other. The vector carries the path of the credentials file, not the user name or
// password.
TEST(RemoteShutdownArguments, AskForAForcedShutdownWithCountDownMessageAndCredentialsFile) {
    EXPECT_EQ(RemoteShutdownArguments("10.0.0.5", kRebootMessage, true, "/run/user/1/a/cred"),
              (Argv{"rpc", "shutdown", "-I", "10.0.0.5", "-A", "/run/user/1/a/cred", "-t", "15",
                    "-f", "-C", "Rebooting your computer in 15 seconds - Admin", "-r"}));
    EXPECT_EQ(RemoteShutdownArguments("10.0.0.5", kShutdownMessage, false, "/tmp/b/cred"),
              (Argv{"rpc", "shutdown", "-I", "10.0.0.5", "-A", "/tmp/b/cred", "-t", "15", "-f",
                    "-C", "Shutting down your computer in 15 seconds - Admin"}))
        << "no -r: the computer stays off";
}

// A backslash splits the user name: what stands before it becomes the domain line, what follows
// becomes the user name. With nothing before the backslash there is no domain to write, so the
// name stays whole, and a name with @ is not split. The password is written unchanged, even when
// it holds = or #.
TEST(AuthenticationFileText, HoldsUserPasswordAndDomainLines) {
    struct Case {
        ShutdownCredentials credentials;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {{"admin", "s3cret"}, "username = admin\npassword = s3cret\n", "a local account"},
        {{"CORP\\admin", "pw"},
         "username = admin\npassword = pw\ndomain = CORP\n",
         "a domain account"},
        {{"admin@corp.example", "pw"},
         "username = admin@corp.example\npassword = pw\n",
         "a principal stays as it is"},
        {{"\\admin", "pw"}, "username = \\admin\npassword = pw\n", "no domain before the \\"},
        {{"admin", ""}, "username = admin\npassword = \n", "an empty password"},
        {{"admin", "a = b # ; %x"},
         "username = admin\npassword = a = b # ; %x\n",
         "the value runs to the end of the line"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AuthenticationFileText(c.credentials), c.expected) << c.why;
    }
}

// CredentialsProblem returns a text that is empty when the credentials can be written. A line
// break would end the value early and a leading blank would be lost, so both are refused; a
// trailing blank passes.
TEST(CredentialsProblem, RefusesWhatTheFileCannotCarry) {
    struct Case {
        ShutdownCredentials credentials;
        bool refused;
        const char* why;
    };
    // The zero byte row gives the length 8 explicitly, because a string built from the bare
    // literal would end after "nul" and look like an ordinary password.
    const Case cases[] = {
        {{"admin", "s3cret"}, false, "ordinary credentials"},
        {{"admin", ""}, false, "an empty password"},
        {{"admin", "ends with blank "}, false, "a blank at the end"},
        {{"admin", "in between"}, false, "a blank inside"},
        {{"", "pw"}, true, "no user name"},
        {{"admin", "two\nlines"}, true, "a line feed in the password"},
        {{"admin", "carriage\rreturn"}, true, "a carriage return in the password"},
        {{"ad\nmin", "pw"}, true, "a line break in the user name"},
        {{"admin", std::string("nul\0byte", 8)}, true, "a zero byte"},
        {{"admin", " leading"}, true, "a leading blank would be dropped"},
        {{"admin", "\tleading"}, true, "a leading tab would be dropped"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!CredentialsProblem(c.credentials).empty(), c.refused) << c.why;
    }
}

}  // namespace
}  // namespace ordalis::ui
