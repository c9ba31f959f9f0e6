#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ordalis {

// Longest name on the wire (length bytes included) and longest label.
inline constexpr std::size_t kDnsMaxNameLength = 255;
inline constexpr std::size_t kDnsMaxLabelLength = 63;

// Reads a DNS-format message that came from the network, so every read is checked against the
// packet: a read past the end fails and leaves the position where it was.
class DnsWireReader {
  public:
    explicit DnsWireReader(std::span<const std::uint8_t> packet) : packet_(packet) {}

    bool ReadU8(std::uint8_t& value);
    bool ReadU16(std::uint16_t& value);
    bool ReadU32(std::uint32_t& value);
    bool Skip(std::size_t count);
    // A view of the next count bytes, which the position then passes.
    bool ReadBytes(std::size_t count, std::span<const std::uint8_t>& bytes);

    // Reads a name (compression pointers followed) into dotted text without the final dot; the
    // root name gives an empty text. Fails on a pointer that does not point back before
    // itself (so loops cannot happen), a reserved label type, a label over 63 bytes, a name
    // over 255 bytes, a dot or control character inside a label, or text that is not valid
    // UTF-8. The text may be null to skip the name.
    bool ReadName(std::string* text);

    std::size_t Position() const { return position_; }
    std::size_t Remaining() const { return packet_.size() - position_; }

  private:
    std::span<const std::uint8_t> packet_;
    std::size_t position_ = 0;
};

// True when the text is valid UTF-8 without C0 controls, DEL or C1 controls. Markup such as
// "<script>" passes: reports escape it where they write it.
bool IsPrintableNameText(std::string_view text);

}  // namespace ordalis
