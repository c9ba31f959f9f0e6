/*
 * Encrypts and decrypts a password in memory through OpenSSL's EVP interface. EncryptPassword and
 * DecryptPassword both go through RunCipher, which asks PasswordKey for the key on each call and
 * sets up a fresh context, so nothing is kept between calls. The size limits lie in the two public
 * functions, outside the cipher step.
 */
#include "store/PasswordCipher.h"

#include <openssl/evp.h>

#include <memory>

#include "BuildConfig.h"
#include "platform/Process.h"

namespace ordalis {

namespace {

constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kMaxPasswordBytes = 4999;
// The work buffer of the encryption: a cipher text that does not fit is a failure.
constexpr std::size_t kWorkBufferSize = 5000;
constexpr std::size_t kMaxPlainText = 999;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Runs AES-256-ECB with PKCS#5 padding in one direction over the input.
bool RunCipher(bool encrypt, const unsigned char* input, std::size_t length,
               std::vector<unsigned char>& output) {
    const std::string key = PasswordKey();
    // OpenSSL takes a bare pointer and reads 32 bytes from it, so a shorter key would be read past
    // its end.
    if (key.size() != kKeyLength) {
        return false;
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr,
                                      reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                                      encrypt ? 1 : 0) != 1) {
        return false;
    }
    // Padding adds 1 to 16 bytes, so 16 bytes of input become 32; the extra block makes room for
    // that.
    output.assign(length + EVP_MAX_BLOCK_LENGTH, 0);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input, static_cast<int>(length)) !=
        1) {
        return false;
    }
    int finalWritten = 0;
    // When decrypting, this step checks and removes the padding, so an input that is not a
    // multiple of 16 bytes fails here.
    if (EVP_CipherFinal_ex(context.get(), output.data() + written, &finalWritten) != 1) {
        return false;
    }
    output.resize(static_cast<std::size_t>(written + finalWritten));
    return true;
}

}  // namespace

std::string PasswordKey() {
    const std::string overridden = platform::EnvironmentValue("ORDALIS_PASSWORD_KEY");
    return overridden.empty() ? std::string(build::kPasswordKey) : overridden;
}

int EncryptPassword(std::string_view text, std::vector<unsigned char>& output) {
    const std::string_view plain = text.substr(0, kMaxPasswordBytes);
    std::vector<unsigned char> cipher;
    // Padding rounds up to the next multiple of 16: 4991 bytes become 4992 and fit the limit,
    // while 4992 become 5008 and return 0. The caller's output is then left as it was.
    if (!RunCipher(true, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                   cipher) ||
        cipher.size() > kWorkBufferSize) {
        return 0;
    }
    output = std::move(cipher);
    return 1;
}

int DecryptPassword(const unsigned char* bytes, std::size_t length, std::string& output) {
    output.clear();
    if (bytes == nullptr || length == 0) {
        return 0;
    }
    std::vector<unsigned char> plain;
    if (!RunCipher(false, bytes, length, plain)) {
        return 0;
    }
    output.assign(plain.begin(), plain.end());
    // A longer plain text is cut and still counts as success.
    if (output.size() > kMaxPlainText) {
        output.resize(kMaxPlainText);
    }
    return 1;
}

}  // namespace ordalis
