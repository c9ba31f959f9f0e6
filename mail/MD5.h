#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ordalis {

// The MD5 message digest of RFC 1321 over bytes fed in any number of pieces. One object
// serves for one digest. Misuse never throws: it writes one line to standard error and
// leaves the object as it was.
class MD5 {
  public:
    MD5();

    void update(const unsigned char* input, std::uint32_t length);
    void update(std::string_view input);
    void finalize();

    // The 16 digest bytes; empty before finalize.
    std::vector<unsigned char> raw_digest() const;
    // 32 lower-case hexadecimal characters; empty before finalize.
    std::string hex_digest() const;

  private:
    void transform(const unsigned char block[64]);

    std::uint32_t state[4];
    std::uint32_t count[2];  // number of bits fed, low word first
    unsigned char buffer[64];
    unsigned char digest[16];
    bool finalized;
};

}  // namespace ordalis
