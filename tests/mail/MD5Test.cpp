/*
 * Checks the MD5 class against the RFC 1321 suite and against OpenSSL, feeding input whole, in
 * three pieces and in random pieces. A digest goes through update, then finalize, then hex_digest
 * or raw_digest, and the last test pins down what happens when that order is broken. Because
 * pieces must give the same digest as the whole, the tests cover the buffering between calls as
 * well as the arithmetic.
 */
#include "mail/MD5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace ordalis {
namespace {

// Runs the full sequence on a fresh object, since a finalized one takes no more input.
std::string DigestWhole(const std::string& input) {
    MD5 md5;
    md5.update(input);
    md5.finalize();
    return md5.hex_digest();
}

// OpenSSL's MD5 as an independent reference.
std::string ReferenceDigest(const std::string& input) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(input.data(), input.size(), bytes, &length, EVP_md5(), nullptr), 1);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first, so 0xd4 becomes "d4", in the lower case that
        // hex_digest uses.
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0f];
    }
    return text;
}

struct DigestCase {
    const char* input;
    const char* digest;
};

// RFC 1321 appendix A.5.
constexpr DigestCase kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5Test, Rfc1321SuiteFedWhole) {
    for (const auto& row : kRfc1321Suite) {
        EXPECT_EQ(DigestWhole(row.input), row.digest) << "input \"" << row.input << "\"";
    }
}

TEST(MD5Test, Rfc1321SuiteFedInPiecesAtEverySplit) {
    for (const auto& row : kRfc1321Suite) {
        const std::string input = row.input;
        for (std::size_t first = 0; first <= input.size(); ++first) {
            // Second starts at first, so pieces may be empty, and an empty update must change
            // nothing. "abc" alone gives 10 ways to split.
            for (std::size_t second = first; second <= input.size(); ++second) {
                MD5 md5;
                md5.update(input.substr(0, first));
                md5.update(input.substr(first, second - first));
                md5.update(input.substr(second));
                md5.finalize();
                ASSERT_EQ(md5.hex_digest(), row.digest)
                    << "input \"" << input << "\" split at " << first << " and " << second;
            }
        }
    }
}

TEST(MD5Test, FinalizedWithoutInputGivesTheEmptyDigest) {
    MD5 md5;
    md5.finalize();
    EXPECT_EQ(md5.hex_digest(), "d41d8cd98f00b204e9800998ecf8427e");
    const std::vector<unsigned char> raw = md5.raw_digest();
    ASSERT_EQ(raw.size(), 16u);
    EXPECT_EQ(raw[0], 0xd4);
    EXPECT_EQ(raw[15], 0x7e);
}

TEST(MD5Test, LengthsAroundTheFillBoundaryMatchTheReference) {
    // MD5 works on 64-byte blocks and appends one marker byte and an 8-byte length. 55 + 9 = 64
    // just fits one block, while 56 bytes need a second; 119 and 120 are the same edge one block
    // later.
    for (const std::size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 121u, 128u, 1000u}) {
        std::string input(length, '\0');
        for (std::size_t i = 0; i < length; ++i) {
            // The step of 7 makes neighbouring blocks differ, so a block skipped or taken twice
            // would change the digest.
            input[i] = static_cast<char>((i * 7 + 3) & 0xff);
        }
        EXPECT_EQ(DigestWhole(input), ReferenceDigest(input)) << length << " bytes";
    }
}

TEST(MD5Test, RandomPiecesMatchTheReference) {
    // The fixed seed gives the same inputs in each run, so a failing round can be repeated.
    std::mt19937 random(20240305);
    for (int round = 0; round < 200; ++round) {
        std::string input(random() % 700, '\0');
        for (char& c : input) {
            c = static_cast<char>(random() & 0xff);
        }
        MD5 md5;
        std::size_t position = 0;
        while (position < input.size()) {
            // Pieces run from 0 to 129 bytes, so one call may add nothing, fill part of a block or
            // span two whole blocks. The cap keeps the last piece inside the input.
            const std::size_t piece =
                std::min<std::size_t>(random() % 130, input.size() - position);
            md5.update(reinterpret_cast<const unsigned char*>(input.data()) + position,
                       static_cast<std::uint32_t>(piece));
            position += piece;
        }
        md5.finalize();
        ASSERT_EQ(md5.hex_digest(), ReferenceDigest(input)) << "round " << round;
    }
}

TEST(MD5Test, MisuseWritesItsMessageAndChangesNothing) {
    {
        // First misuse: asking for the digest too early gives an empty result and a message, not
        // an exception.
        MD5 open;
        testing::internal::CaptureStderr();
        EXPECT_EQ(open.hex_digest(), "");
        EXPECT_TRUE(open.raw_digest().empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "MD5::hex_digest:  Can't get digest if you haven't finalized the digest!\n"
                  "MD5::raw_digest:  Can't get digest if you haven't finalized the digest!\n");
        // The complaints left the digest open: it still takes input.
        open.update("abc");
        open.finalize();
        EXPECT_EQ(open.hex_digest(), "900150983cd24fb0d6963f7d28e17f72");
    }
    MD5 md5;
    md5.update("abc");
    md5.finalize();
    // Capturing begins after the proper finalize, so the text compared below holds only the
    // complaints about the calls that follow it.
    testing::internal::CaptureStderr();
    md5.update("more");
    md5.update("more");
    md5.finalize();
    // Both updates are expected to complain, so the message is not limited to the first misuse.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "MD5::update:  Can't update a finalized digest!\n"
              "MD5::update:  Can't update a finalized digest!\n"
              "MD5::finalize:  Already finalized this digest!\n");
    // Still the digest of "abc": neither the late input nor the second finalize may touch the
    // stored result.
    EXPECT_EQ(md5.hex_digest(), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace ordalis
