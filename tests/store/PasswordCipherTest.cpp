/*
 * Checks password encryption against the openssl command line tool and through a round trip, then
 * tries a short key, a wrong key, cut bytes and text that is too long. The cipher functions take
 * no key argument: the tests change it through ORDALIS_PASSWORD_KEY in the process environment, so
 * a test that sets the variable must remove it before another one relies on the default key.
 */
#include "store/PasswordCipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

std::string Hex(const std::string& bytes) {
    std::string hex;
    char pair[3];
    for (const unsigned char c : bytes) {
        // The loop variable is unsigned so that a byte such as 0xc3 prints as c3; a negative char
        // would widen to eight digits, which pair cannot hold.
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    return hex;
}

// The bytes the openssl tool gives for the same key and text.
std::vector<unsigned char> OpensslEncrypt(const std::string& key, const std::string& text) {
    test::TempFolder folder;
    const std::string in = folder.Write("plain", text);
    const std::string out = folder.File("cipher");
    const std::string command =
        "openssl enc -aes-256-ecb -K " + Hex(key) + " -in " + in + " -out " + out + " 2>/dev/null";
    // ASSERT macros return without a value, so a function with a result has to use EXPECT.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string cipher = test::ReadFile(out);
    return {cipher.begin(), cipher.end()};
}

TEST(PasswordCipher, EqualsTheOpensslToolAndRoundTrips) {
    const std::string key = PasswordKey();
    ASSERT_EQ(key, "tulvekon-3927-3927-3927-tulvekon");
    struct Case {
        std::string text;
        std::size_t cipherLength;
    };
    // Padding adds 1 to 16 bytes: 15 bytes fill one block, 16 need a second, and the last text is
    // 42 bytes in UTF-8, hence 48.
    const Case cases[] = {
        {"p", 16},
        {"fifteen chars!!", 16},
        {"sixteen chars!!!", 32},
        {"a longer password with spaces and ümlauts", 48},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> cipher;
        ASSERT_EQ(EncryptPassword(c.text, cipher), 1) << c.text;
        EXPECT_EQ(cipher.size(), c.cipherLength) << c.text;
        EXPECT_EQ(cipher, OpensslEncrypt(key, c.text)) << c.text;
        std::string plain;
        EXPECT_EQ(DecryptPassword(cipher.data(), cipher.size(), plain), 1) << c.text;
        EXPECT_EQ(plain, c.text);
    }
}

TEST(PasswordCipher, WrongKeyDamagedBytesOrNothingGiveAnEmptyFailure) {
    std::vector<unsigned char> cipher;
    ASSERT_EQ(EncryptPassword("secret", cipher), 1);
    std::string plain = "left over";

    EXPECT_EQ(DecryptPassword(nullptr, 0, plain), 0);
    EXPECT_EQ(plain, "");

    std::vector<unsigned char> damaged = cipher;
    // 15 of the 16 bytes remain, which is no whole number of blocks.
    damaged.pop_back();
    plain = "left over";
    EXPECT_EQ(DecryptPassword(damaged.data(), damaged.size(), plain), 0);
    EXPECT_EQ(plain, "");

    setenv("ORDALIS_PASSWORD_KEY", "0123456789abcdef0123456789abcdef", 1);
    plain = "left over";
    const int result = DecryptPassword(cipher.data(), cipher.size(), plain);
    unsetenv("ORDALIS_PASSWORD_KEY");
    // A wrong key fails the padding check, or, in one case of 256, yields other bytes.
    EXPECT_NE(plain, "secret");
    if (result == 0) {
        EXPECT_EQ(plain, "");
    }
}

TEST(PasswordCipher, KeyOfTheWrongLengthIsRefused) {
    setenv("ORDALIS_PASSWORD_KEY", "short", 1);
    std::vector<unsigned char> cipher;
    const int result = EncryptPassword("secret", cipher);
    unsetenv("ORDALIS_PASSWORD_KEY");
    EXPECT_EQ(result, 0);
}

TEST(PasswordCipher, TextThatOverflowsTheWorkBufferFails) {
    std::vector<unsigned char> cipher;
    // One padding byte takes 4991 to 4992; a text of 4992 would need another whole block, 5008 in
    // all.
    EXPECT_EQ(EncryptPassword(std::string(4991, 'x'), cipher), 1);
    EXPECT_EQ(cipher.size(), 4992U);
    EXPECT_EQ(EncryptPassword(std::string(4992, 'x'), cipher), 0);
}

}  // namespace
}  // namespace ordalis
