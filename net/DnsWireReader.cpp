#include "net/DnsWireReader.h"

#include "base/Text.h"

namespace ordalis {

bool DnsWireReader::ReadU8(std::uint8_t& value) {
    if (Remaining() < 1) {
        return false;
    }
    value = packet_[position_++];
    return true;
}

bool DnsWireReader::ReadU16(std::uint16_t& value) {
    if (Remaining() < 2) {
        return false;
    }
    value = static_cast<std::uint16_t>(packet_[position_] << 8 | packet_[position_ + 1]);
    position_ += 2;
    return true;
}

bool DnsWireReader::ReadU32(std::uint32_t& value) {
    if (Remaining() < 4) {
        return false;
    }
    value = static_cast<std::uint32_t>(packet_[position_]) << 24 |
            static_cast<std::uint32_t>(packet_[position_ + 1]) << 16 |
            static_cast<std::uint32_t>(packet_[position_ + 2]) << 8 |
            static_cast<std::uint32_t>(packet_[position_ + 3]);
    position_ += 4;
    return true;
}

bool DnsWireReader::Skip(std::size_t count) {
    if (Remaining() < count) {
        return false;
    }
    position_ += count;
    return true;
}

bool DnsWireReader::ReadBytes(std::size_t count, std::span<const std::uint8_t>& bytes) {
    if (Remaining() < count) {
        return false;
    }
    bytes = packet_.subspan(position_, count);
    position_ += count;
    return true;
}

bool DnsWireReader::ReadName(std::string* text) {
    std::string name;
    std::size_t at = position_;
    // Where the reader goes on after the name: just past the first pointer, or past the end.
    std::size_t resume = 0;
    bool jumped = false;
    std::size_t wireLength = 1;  // the final zero byte
    while (true) {
        if (at >= packet_.size()) {
            return false;
        }
        const std::uint8_t length = packet_[at];
        if ((length & 0xC0) == 0xC0) {
            if (at + 1 >= packet_.size()) {
                return false;
            }
            const std::size_t target =
                static_cast<std::size_t>(length & 0x3F) << 8 | packet_[at + 1];
            // Only backwards: every jump lands strictly earlier, so the walk ends.
            if (target >= at) {
                return false;
            }
            if (!jumped) {
                resume = at + 2;
                jumped = true;
            }
            at = target;
            continue;
        }
        if ((length & 0xC0) != 0) {
            return false;  // the reserved label types 01 and 10
        }
        if (length == 0) {
            ++at;
            break;
        }
        wireLength += 1 + length;
        if (wireLength > kDnsMaxNameLength || at + 1 + length > packet_.size()) {
            return false;
        }
        if (!name.empty()) {
            name += '.';
        }
        for (std::size_t i = at + 1; i <= at + length; ++i) {
            const auto byte = static_cast<char>(packet_[i]);
            if (byte == '.' || packet_[i] < 0x20 || packet_[i] == 0x7F) {
                return false;
            }
            name += byte;
        }
        at += 1 + length;
    }
    if (!IsPrintableNameText(name)) {
        return false;
    }
    position_ = jumped ? resume : at;
    if (text != nullptr) {
        *text = std::move(name);
    }
    return true;
}

bool IsPrintableNameText(std::string_view text) {
    // The visible form escapes exactly the control characters, the invisible format characters
    // (a name could pass for another with them) and broken UTF-8.
    return VisibleControlCharacters(text) == text;
}

}  // namespace ordalis
