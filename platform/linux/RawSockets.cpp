#include "platform/RawSockets.h"

#include <filesystem>

#include "platform/linux/SystemCalls.h"

namespace ordalis::platform {

bool RawSocketsAvailable() {
    // The same socket the ARP engine opens: the kernel's own answer, also inside a network
    // namespace and whatever gave the capability (root, a file capability, an ambient one).
    linux_detail::SystemCalls& calls = linux_detail::RealSystemCalls();
    const linux_detail::CallResult opened = calls.OpenSocket(linux_detail::SocketKind::kArpPacket);
    if (opened.Failed()) {
        return false;
    }
    calls.Close(static_cast<int>(opened.value));
    return true;
}

namespace {

// The path as one shell word: single quotes unless every character is plainly safe.
std::string ShellWord(std::string_view path) {
    const bool plain = !path.empty() && path.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789/._+-") == std::string_view::npos;
    if (plain) {
        return std::string(path);
    }
    std::string word = "'";
    for (const char c : path) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

}  // namespace

std::string RawSocketFallbackText(std::string_view executablePath) {
    std::string text =
        "\n\n Note: Without root or the CAP_NET_RAW capability, MAC addresses are found through "
        "the kernel's neighbour table, which is slower.\n To scan faster without root, grant "
        "the capability once: sudo setcap cap_net_raw+ep ";
    text += ShellWord(executablePath);
    return text;
}

std::string RawSocketFallbackNotice() {
    if (RawSocketsAvailable()) {
        return {};
    }
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error || path.empty()) {
        path = "ordalis";
    }
    return RawSocketFallbackText(path);
}

}  // namespace ordalis::platform
