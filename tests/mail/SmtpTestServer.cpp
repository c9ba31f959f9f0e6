/*
 * Runs a Python SMTP server as a child process and reads back what it did. The constructor turns
 * the options into command line arguments, forks, and waits for a ready file that holds the three
 * listener ports. From then on the two processes share only files in folder_: an event log, one
 * file per received message, the server's output and a release marker. The query methods read
 * these files anew on each call, and Parse hands a message to a second Python script. The
 * certificates are made once per process and shared by all servers, and the destructor ends the
 * child before folder_ is destroyed.
 */
#include "tests/mail/SmtpTestServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/RunProgram.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace ordalis::test {

namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr auto kStartLimit = std::chrono::seconds(30);
// How long the destructor waits after SIGTERM before it sends SIGKILL.
constexpr auto kStopLimit = std::chrono::seconds(10);

std::string Script(const char* name) {
    return std::string(ORDALIS_SOURCE_DIR) + "/tests/mail/" + name;
}

// Runs one openssl subcommand and throws with its error output when it fails. The subcommand comes
// first in the arguments, which must not be empty, as the error text names it.
void RunOpenssl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProgramResult result = RunProgram(argv, {}, 60);
    if (result.exitCode != 0) {
        throw std::runtime_error("openssl " + arguments.front() + " failed: " + result.errors);
    }
}

// A key and a certificate signing request, then the certificate signed by the authority.
void MakeServerCertificate(const TempFolder& folder, const std::string& name,
                           const std::string& subjectAltName, const std::string& caCert,
                           const std::string& caKey) {
    // The extensions are given at signing, because "openssl x509 -req" does not take them over
    // from the request by default. Clients compare the host they connect to with subjectAltName.
    const std::string extensions =
        folder.Write(name + ".ext",
                     "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                     "extendedKeyUsage=serverAuth\nsubjectAltName=" +
                         subjectAltName + "\n");
    // -nodes leaves the key unencrypted, so it can be loaded without a passphrase. The name serves
    // as both the file stem and the common name: "localhost" gives localhost.key, localhost.csr
    // and localhost.pem.
    RunOpenssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", folder.File(name + ".key"), "-out", folder.File(name + ".csr"),
                "-subj", "/CN=" + name});
    RunOpenssl({"x509", "-req", "-in", folder.File(name + ".csr"), "-CA", caCert, "-CAkey", caKey,
                "-CAcreateserial", "-days", "3", "-sha256", "-extfile", extensions, "-out",
                folder.File(name + ".pem")});
}

// With -x509 the request is signed by its own key in one step, which makes a root. CA:TRUE and
// keyCertSign are what let a verifier accept certificates issued by it.
void MakeAuthority(const TempFolder& folder, const std::string& name) {
    RunOpenssl({"req",
                "-x509",
                "-newkey",
                "ec",
                "-pkeyopt",
                "ec_paramgen_curve:prime256v1",
                "-nodes",
                "-keyout",
                folder.File(name + ".key"),
                "-out",
                folder.File(name + ".pem"),
                "-days",
                "3",
                "-sha256",
                "-subj",
                "/CN=" + name,
                "-addext",
                "basicConstraints=critical,CA:TRUE",
                "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
}

// Splits at LF. A closing LF adds no empty line, so "a\nb\n" gives two lines, and empty text gives
// none. A last line without LF is still returned.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::string ImplicitTlsAddress() {
    // 127.65.1.1 to 127.65.250.250 by the process id.
    const auto id = static_cast<unsigned>(getpid());
    // Process id 12345 gives 12345 / 250 = 49 and 12345 % 250 = 95, so 127.65.50.96. Adding 1
    // keeps both parts off 0. Ids that are 62,500 apart get the same address.
    return "127.65." + std::to_string(id / 250 % 250 + 1) + "." + std::to_string(id % 250 + 1);
}

const TestCertificates& Certificates() {
    // Must come before certificates, whose initialiser writes into it. Both are static, so the
    // paths handed out stay usable until the process ends, and concurrent first calls make the
    // files only once.
    static const std::unique_ptr<TempFolder> folder = std::make_unique<TempFolder>();
    static const TestCertificates certificates = [] {
        const TempFolder& f = *folder;
        MakeAuthority(f, "Ordalis Test CA");
        MakeAuthority(f, "Untrusted CA");
        const std::string ca = f.File("Ordalis Test CA.pem");
        const std::string caKey = f.File("Ordalis Test CA.key");
        // Naming the process's own address here lets a client that connects to it by number pass
        // the name check.
        MakeServerCertificate(f, "localhost",
                              "DNS:localhost,IP:127.0.0.1,IP:" + ImplicitTlsAddress(), ca, caKey);
        // The next two certificates each break one check only. This one has a trusted issuer but
        // the wrong name; the other has the right names but an issuer outside SSL_CERT_FILE.
        MakeServerCertificate(f, "other.example", "DNS:other.example", ca, caKey);
        MakeServerCertificate(f, "untrusted-localhost", "DNS:localhost,IP:127.0.0.1",
                              f.File("Untrusted CA.pem"), f.File("Untrusted CA.key"));
        TestCertificates made;
        made.authority = ca;
        made.goodCert = f.File("localhost.pem");
        made.goodKey = f.File("localhost.key");
        made.otherNameCert = f.File("other.example.pem");
        made.otherNameKey = f.File("other.example.key");
        made.untrustedCert = f.File("untrusted-localhost.pem");
        made.untrustedKey = f.File("untrusted-localhost.key");
        return made;
    }();
    // Outside the static initialiser, so every call sets it again, even if a test changed it in
    // between. It affects the whole process.
    setenv("SSL_CERT_FILE", certificates.authority.c_str(), 1);
    return certificates;
}

// A server that does not start is reported through Running(), not by an exception: a failed fork
// or an early exit leaves pid_ at -1, and a start that takes too long leaves the ports at 0.
// Trouble with making certificates or folders does throw.
SmtpTestServer::SmtpTestServer(SmtpServerOptions options) {
    const TestCertificates& certificates = Certificates();
    std::string cert = certificates.goodCert;
    std::string key = certificates.goodKey;
    if (options.certificate == ServerCertificate::OtherName) {
        cert = certificates.otherNameCert;
        key = certificates.otherNameKey;
    } else if (options.certificate == ServerCertificate::Untrusted) {
        cert = certificates.untrustedCert;
        key = certificates.untrustedKey;
    }
    // Made before the start, so MessageFiles can list it even when no mail has arrived;
    // directory_iterator throws on a missing folder.
    std::filesystem::create_directory(folder_.Path() / "messages");
    std::string mechanisms;
    for (const std::string& mechanism : options.mechanisms) {
        // Joined with single blanks into one argument: {"LOGIN", "PLAIN"} gives "LOGIN PLAIN", and
        // an empty list gives an empty value.
        mechanisms += (mechanisms.empty() ? "" : " ") + mechanism;
    }
    std::vector<std::string> argv = {kPython,
                                     Script("smtp_test_server.py"),
                                     "--folder",
                                     folder_.File("messages"),
                                     "--events",
                                     folder_.File("events.log"),
                                     "--ready",
                                     folder_.File("ready"),
                                     "--cert",
                                     cert,
                                     "--key",
                                     key,
                                     "--mechanisms=" + mechanisms,
                                     "--realm=" + options.realm,
                                     "--mode",
                                     options.mode,
                                     "--parent",
                                     std::to_string(getpid())};
    if (options.authEqualsForm) {
        argv.push_back("--auth-equals");
    }
    if (!options.offerStartTls) {
        argv.push_back("--no-starttls");
    }
    if (options.holdMail) {
        argv.push_back("--hold=" + folder_.File("release"));
    }
    argv.push_back("--tls-address=" + options.tlsAddress);
    argv.push_back("--tls-port=" + std::to_string(options.tlsPort));
    // The child gets a copy of this process's environment plus three entries, so the login and
    // password do not enter the environment of the test itself.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.push_back(std::string("ORDALIS_TEST_SMTP_LOGIN=") + kTestLogin);
    environment.push_back(std::string("ORDALIS_TEST_SMTP_PASSWORD=") + kTestPassword);
    // Keeps Python from writing __pycache__ folders into the source tree.
    environment.push_back("PYTHONDONTWRITEBYTECODE=1");
    // execve takes arrays of pointers closed by a null pointer. These point into argv and
    // environment, so neither vector may change from here on. They are built before the fork
    // because allocating memory in the child could deadlock on a lock held by another thread.
    std::vector<char*> args;
    for (std::string& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& entry : environment) {
        env.push_back(entry.data());
    }
    env.push_back(nullptr);
    const std::string output = folder_.File("server-output.log");

    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec: the test may run threads.
        const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        execve(args[0], args.data(), env.data());
        // Reached only when execve failed. _exit skips the exit handlers and buffered output
        // inherited from the test process; the parent then sees a child that ended early.
        _exit(127);
    }
    if (pid_ < 0) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG gives 0 while the child runs. Its id here means it has ended and been reaped, so
        // pid_ is cleared to keep the destructor from signalling an id the system may have given
        // to another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::ifstream ready(folder_.File("ready"));
        int plain = 0;
        int startTls = 0;
        int tls = 0;
        // The order is plain, STARTTLS, TLS. A missing file, or one with fewer than three numbers,
        // fails the read and is tried again after 20 ms.
        if (ready >> plain >> startTls >> tls) {
            plainPort_ = static_cast<std::uint16_t>(plain);
            startTlsPort_ = static_cast<std::uint16_t>(startTls);
            tlsPort_ = static_cast<std::uint16_t>(tls);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SmtpTestServer::~SmtpTestServer() {
    // Also a guard for kill, which with -1 would signal every process it may reach, and with 0 the
    // test's own process group.
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // SIGKILL cannot be caught or ignored, so the blocking waitpid below does end, and no zombie
    // is left.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

std::vector<std::string> SmtpTestServer::Events() const {
    return Lines(ReadFile(folder_.File("events.log")));
}

bool SmtpTestServer::HasEvent(const std::string& line) const {
    const std::vector<std::string> events = Events();
    // Compares whole lines: "CONNECT" does not match the line "CONNECT plain".
    return std::find(events.begin(), events.end(), line) != events.end();
}

std::vector<std::string> SmtpTestServer::MessageFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() / "messages")) {
        if (entry.path().extension() == ".eml") {
            files.push_back(entry.path().string());
        }
    }
    // directory_iterator gives no set order. Sorting is by path text, so the oldest comes first
    // only while file names rise as text: "10.eml" would sort before "9.eml".
    std::sort(files.begin(), files.end());
    return files;
}

ParsedMessage SmtpTestServer::Parse(const std::string& messageFile) const {
    ParsedMessage parsed;
    parsed.raw = ReadFile(messageFile);
    // The script leaves its results as files in this folder. The result holds their contents, not
    // their paths, so it stays valid after the folder object is gone.
    const TempFolder out;
    const ProgramResult result =
        RunProgram({kPython, Script("parse_mail.py"), messageFile, out.Path().string()}, {}, 60);
    if (result.exitCode != 0) {
        throw std::runtime_error("parse_mail.py failed: " + result.errors);
    }
    for (const std::string& line : Lines(ReadFile(out.File("headers.txt")))) {
        // Cuts at the first ": " only, so "Subject: Re: x" gives the value "Re: x". Lines without
        // it are skipped.
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) {
            parsed.headers[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    for (const std::string& line : Lines(ReadFile(out.File("meta.txt")))) {
        const std::size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        // A message can have several recipients, so these go into a list; in the map each would
        // replace the one before.
        if (key == "rcpt") {
            parsed.rcptTos.push_back(value);
        } else {
            parsed.meta[key] = value;
        }
    }
    for (const std::string& line : Lines(ReadFile(out.File("structure.txt")))) {
        const std::size_t equals = line.find('=');
        const int value = std::atoi(line.c_str() + equals + 1);
        const std::string key = line.substr(0, equals);
        if (key == "multipart") {
            parsed.multipart = value != 0;
        } else if (key == "parts") {
            parsed.parts = value;
        } else if (key == "defects") {
            parsed.defects = value;
        }
    }
    parsed.body = ReadFile(out.File("body.txt"));
    int index = 0;
    for (const std::string& line : Lines(ReadFile(out.File("attachments.txt")))) {
        const std::size_t tab = line.find('\t');
        ParsedMessage::Attachment attachment;
        attachment.fileName = line.substr(0, tab);
        attachment.contentType = line.substr(tab + 1);
        // The number counts the lines of attachments.txt from 0, so the first line belongs to
        // attachment-0.bin. The index must advance once per line to keep names and contents
        // paired.
        attachment.content = ReadFile(out.File("attachment-" + std::to_string(index++) + ".bin"));
        parsed.attachments.push_back(std::move(attachment));
    }
    return parsed;
}

// Joins all files below folder_ in no set order. The certificates and their keys lie in another
// folder and are not part of it.
std::string SmtpTestServer::EverythingWritten() const {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.Path())) {
        if (entry.is_regular_file()) {
            all += ReadFile(entry.path().string());
        }
    }
    return all;
}

bool SmtpTestServer::WaitForEvent(const std::string& line, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The log is read before the clock, so a limit of zero still gets one look, and the last sleep
    // is followed by another.
    while (!HasEvent(line)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void SmtpTestServer::ReleaseMail() const {
    // The file's presence is the signal, so it can be empty. The server learns this path only when
    // holdMail was set.
    folder_.Write("release", "");
}

}  // namespace ordalis::test
