#include "mail/SecureText.h"

#include <openssl/crypto.h>

namespace ordalis {

void WipeText(std::string& text) noexcept {
    text.resize(text.capacity());  // within capacity: no reallocation, cannot throw
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace ordalis
