/*
 * Computes an MD5 digest over input that arrives in pieces. update collects bytes in a 64-byte
 * buffer and passes full blocks to transform, which folds them into state; finalize feeds the
 * padding and the message length through the same update and then stores the digest for the two
 * readers. The bit count has two uses: it is the length written at the end, and its low part gives
 * the fill position in the buffer. Once finalized, an object takes no more input.
 */
#include "mail/MD5.h"

#include <cstdio>
#include <cstring>

namespace ordalis {

namespace {

constexpr std::uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Sine-derived constants of RFC 1321 3.4, in step order.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// One row for each round; the column is the step number modulo 4.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// One 0x80 byte and 63 zero bytes: the fill block of RFC 1321 3.1.
constexpr unsigned char kPadding[64] = {0x80};

// bits must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the values
// in kShift run from 4 to 23.
std::uint32_t RotateLeft(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

// Builds each word low byte first by shifting, so neither the host's byte order nor the alignment
// of the input matters.
void Decode(std::uint32_t output[16], const unsigned char input[64]) {
    for (int i = 0; i < 16; ++i) {
        const unsigned char* bytes = input + 4 * i;
        output[i] = static_cast<std::uint32_t>(bytes[0]) |
                    (static_cast<std::uint32_t>(bytes[1]) << 8) |
                    (static_cast<std::uint32_t>(bytes[2]) << 16) |
                    (static_cast<std::uint32_t>(bytes[3]) << 24);
    }
}

// The inverse of Decode: the word 0x67452301 is written as the bytes 01 23 45 67.
void Encode(unsigned char* output, const std::uint32_t* input, int words) {
    for (int i = 0; i < words; ++i) {
        for (int b = 0; b < 4; ++b) {
            output[4 * i + b] = static_cast<unsigned char>((input[i] >> (8 * b)) & 0xffu);
        }
    }
}

void Complain(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
}

}  // namespace

MD5::MD5() : count{0, 0}, buffer{}, digest{}, finalized(false) {
    std::memcpy(state, kInitialState, sizeof state);
}

void MD5::update(std::string_view input) {
    update(reinterpret_cast<const unsigned char*>(input.data()),
           static_cast<std::uint32_t>(input.size()));
}

void MD5::update(const unsigned char* input, std::uint32_t length) {
    if (finalized) {
        Complain("MD5::update:  Can't update a finalized digest!");
        return;
    }
    // count holds bits, so the shift gives bytes and the mask the place in the buffer: after 70
    // bytes, 560 >> 3 is 70 and the index is 6.
    std::uint32_t index = (count[0] >> 3) & 0x3f;
    const std::uint32_t previousLow = count[0];
    count[0] += length << 3;
    // An unsigned sum smaller than before means the low word wrapped, which carries one into the
    // high word.
    if (count[0] < previousLow) {
        ++count[1];
    }
    // Adds the bits that length << 3 pushed out: for 0x20000000 bytes the low word gains 0 and the
    // high word 1.
    count[1] += length >> 29;

    const std::uint32_t partLength = 64 - index;
    std::uint32_t i = 0;
    // The buffered start is completed first, then whole blocks are read straight from the input.
    // With an empty buffer and 130 bytes, 64 go through the buffer, the block at 64 is used in
    // place and 2 bytes are kept.
    if (length >= partLength) {
        std::memcpy(buffer + index, input, partLength);
        transform(buffer);
        for (i = partLength; i + 63 < length; i += 64) {
            transform(input + i);
        }
        index = 0;
    }
    if (length > i) {
        std::memcpy(buffer + index, input + i, length - i);
    }
}

void MD5::finalize() {
    if (finalized) {
        Complain("MD5::finalize:  Already finalized this digest!");
        return;
    }
    unsigned char bits[8];
    // Taken before the padding, because the update calls below raise count.
    Encode(bits, count, 2);
    const std::uint32_t index = (count[0] >> 3) & 0x3f;
    // Fills up to byte 56 of a block, leaving 8 for the length: index 10 takes 46 bytes, index 60
    // takes 60 and runs into a second block. At least one byte is added, as index 56 takes 64.
    const std::uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    update(kPadding, padLength);
    update(bits, 8);
    Encode(digest, state, 4);
    std::memset(buffer, 0, sizeof buffer);
    // Set after the padding went through update, which would refuse it otherwise.
    finalized = true;
}

std::vector<unsigned char> MD5::raw_digest() const {
    if (!finalized) {
        Complain("MD5::raw_digest:  Can't get digest if you haven't finalized the digest!");
        return {};
    }
    return std::vector<unsigned char>(digest, digest + sizeof digest);
}

std::string MD5::hex_digest() const {
    if (!finalized) {
        Complain("MD5::hex_digest:  Can't get digest if you haven't finalized the digest!");
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (const unsigned char byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0f];
    }
    return text;
}

// The compression function of RFC 1321 3.4: four rounds of sixteen steps.
void MD5::transform(const unsigned char block[64]) {
    std::uint32_t x[16];
    Decode(x, block);
    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        std::uint32_t mixed = 0;
        int wordIndex = 0;
        switch (round) {
            case 0:
                mixed = (b & c) | (~b & d);
                wordIndex = step;
                break;
            case 1:
                mixed = (b & d) | (c & ~d);
                // Picks the message word for the step: 16 gives 1, 17 gives 6. The odd factors 5,
                // 3 and 7 make each round use all sixteen words once.
                wordIndex = (5 * step + 1) % 16;
                break;
            case 2:
                mixed = b ^ c ^ d;
                wordIndex = (3 * step + 5) % 16;
                break;
            default:
                mixed = c ^ (b | ~d);
                wordIndex = (7 * step) % 16;
                break;
        }
        const std::uint32_t rotated =
            RotateLeft(a + mixed + x[wordIndex] + kSine[step], kShift[round][step % 4]);
        // The order matters: each variable takes its neighbour's old value, so b has to change
        // last.
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    // Adding to the earlier state, not replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    std::memset(x, 0, sizeof x);
}

}  // namespace ordalis
