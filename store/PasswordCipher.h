#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ordalis {

// The AES-256 key of the stored e-mail password: ORDALIS_PASSWORD_KEY when set, else the
// build's key. Either must be exactly 32 bytes, used as they stand.
std::string PasswordKey();

// AES-256-ECB with PKCS#5 padding; 1 on success. The text is cut to 4999 bytes.
int EncryptPassword(std::string_view text, std::vector<unsigned char>& output);

// 1 with the plain text on success; 0 with an empty output for no bytes, a wrong key or
// damaged bytes. The output holds at most 999 characters.
int DecryptPassword(const unsigned char* bytes, std::size_t length, std::string& output);

}  // namespace ordalis
