// Parses a list file holding a /8 block and reports the time and the peak memory; the goal is
// to stay within 100 MB. Then walks every address by index, as the list workers do.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/IpListFile.h"

namespace {

// Takes the parser's messages without showing them, so terminal output adds no time to the
// measurement. Questions still need an answer: AskYesNo() says no and ContinueWithoutDatabase()
// says yes.
class QuietRoutes : public ordalis::OutputRoutes {
  public:
    int ShowStatus(std::string_view) override { return 0; }
    int ShowMessage(std::string_view, ordalis::MessageIcon) override { return 0; }
    bool AskYesNo(std::string_view) override { return false; }
    int ShowProgress(int) override { return 0; }
    std::chrono::milliseconds ProgressInterval() const override {
        return std::chrono::milliseconds(250);
    }
    void ShowAfterSummary(const std::vector<std::string>&) override {}
    void ShowMailSending(std::string_view) override {}
    void ShowMailSent(bool) override {}
    void ShowRunningText(std::string_view, std::string_view) override {}
    void ShowFailure(std::string_view, std::string_view) override {}
    bool ContinueWithoutDatabase(std::string_view, std::string_view) override { return true; }
    void AnnounceHost(std::string_view) override {}
    void ShowScanProgress(int, std::uint64_t, std::uint64_t) override {}
    void ShowScanSummary(std::uint64_t, std::int32_t, double) override {}
    void ConsolePrint(std::string_view) override {}
    void ConsoleError(std::string_view) override {}
    int GetConsoleColour() override { return 0; }
    void SetConsoleColour(int) override {}
};

// Linux gives ru_maxrss in kilobytes, so 51200 becomes 50.0. It is a high-water mark of the whole
// process and never falls, which is why main() reads it once before parsing to have a baseline.
double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    std::string path =
        (std::filesystem::temp_directory_path() / "ordalis-bench-list-XXXXXX").string();
    // mkstemp() writes the unique name over the X's in place, so path holds the real name from
    // here on. The descriptor is not needed, as the stream below opens the file again by name.
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        std::fprintf(stderr, "cannot create a temporary file\n");
        return 1;
    }
    close(fd);
    {
        std::ofstream file(path);
        file << "# office and lab\n"
                "10.0.0.0/8\n"
                "\n"
                "192.168.1.0/24\n"
                "172.16.0.1-172.16.3.254\n"
                "10.20.30.40\n"
                "192.168.1.77/30\n";
    }
    const double before = PeakMegabytes();

    QuietRoutes routes;
    ordalis::IpList list;
    ordalis::IpListNames names;
    std::string errorText;
    const auto parseStart = std::chrono::steady_clock::now();
    const std::size_t count = ordalis::ParseIpListFile(path, routes, list, names, errorText);
    const double parseSeconds = SecondsSince(parseStart);
    // The file goes before the result is checked, so a failed parse does not leave it behind
    // either.
    std::filesystem::remove(path);
    if (count == 0) {
        std::fprintf(stderr, "%s\n", errorText.c_str());
        return 1;
    }

    const auto walkStart = std::chrono::steady_clock::now();
    std::uint64_t sum = 0;
    for (std::size_t index = 0; index < list.size(); ++index) {
        // The sum is printed as the checksum; using it keeps the compiler from dropping the loop
        // being timed.
        sum += list[index];
    }
    const double walkSeconds = SecondsSince(walkStart);

    std::printf("addresses:          %zu in %zu intervals\n", count, list.Intervals().size());
    std::printf("parse time:         %.3f ms\n", parseSeconds * 1000.0);
    std::printf("walk by index:      %.3f s (%.1f ns per address, checksum %llu)\n", walkSeconds,
                walkSeconds * 1e9 / static_cast<double>(count),
                static_cast<unsigned long long>(sum));
    std::printf("peak memory:        %.1f MB (%.1f MB before parsing)\n", PeakMegabytes(), before);
    // Exit status 2 means the memory goal was missed, while 1 means that nothing was measured.
    return PeakMegabytes() <= 100.0 ? 0 : 2;
}
