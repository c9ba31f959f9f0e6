/*
 * Logs the client in once the server has announced its mechanisms in the EHLO reply. Authenticate
 * picks one of four exchanges from that reply, and the chosen method runs it through Command,
 * which sends one line and leaves the server's answer in ReceiveBuffer. The two MD5 exchanges
 * decode their challenge from that buffer before the next Command replaces it. A missing login or
 * password, an unusable challenge or a refused step ends the attempt with ECSmtp, which
 * OpenConnection answers by closing the connection.
 */
#include <openssl/rand.h>

#include <optional>

#include "mail/Base64.h"
#include "mail/MD5.h"
#include "mail/SecureText.h"
#include "mail/Smtp.h"
#include "mail/SmtpReply.h"

namespace ordalis {

namespace {

constexpr std::size_t kHmacBlockLength = 64;

// The challenge of a 334 reply: the base64 text after the code and the blank.
std::string ChallengeOf(const std::string& reply) {
    // A reply of four characters or fewer, such as a bare "334 ", carries no challenge and gives
    // an empty text.
    return reply.size() > 4 ? Base64Decode(std::string_view(reply).substr(4)) : std::string();
}

// Gives the 16 digest bytes themselves, for hashes that go into another hash; HexMd5 gives the 32
// hex digits that are sent or joined with colons.
std::string RawMd5(std::string_view input) {
    MD5 md5;
    md5.update(input);
    md5.finalize();
    const std::vector<unsigned char> digest = md5.raw_digest();
    return std::string(digest.begin(), digest.end());
}

std::string HexMd5(std::string_view input) {
    MD5 md5;
    md5.update(input);
    md5.finalize();
    return md5.hex_digest();
}

// The value of a quoted item of a DIGEST-MD5 challenge: from seven characters after the
// name's first occurrence (past the name, '=' and '"') to the next '"'. Nothing when the
// name is absent; 207 when no closing quote follows.
std::optional<std::string> QuotedItem(const std::string& challenge, std::string_view name) {
    const std::size_t found = challenge.find(name);
    if (found == std::string::npos) {
        return std::nullopt;
    }
    // For nonce="abc" at position 0 the name takes 5 characters, so the value starts at 5 + 2 = 7,
    // on the a.
    const std::size_t start = found + name.size() + 2;
    if (start > challenge.size()) {
        throw ECSmtp(207);
    }
    const std::size_t end = challenge.find('"', start);
    if (end == std::string::npos) {
        throw ECSmtp(207);
    }
    return challenge.substr(start, end - start);
}

// RFC 2831 2.1.2 asks for a client nonce a server cannot predict.
std::string ClientNonce() {
    // 16 random bytes become 32 hex digits, which need no escaping inside the quoted cnonce item.
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw ECSmtp(206);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0f];
    }
    return text;
}

}  // namespace

void CSmtp::Authenticate() {
    // Both fields are tested before the first AUTH command, so a missing one costs no exchange
    // with the server.
    if (Login.empty()) {
        throw ECSmtp(204);
    }
    if (Password.empty()) {
        throw ECSmtp(205);
    }
    // LOGIN first, whatever order the server announces its mechanisms in.
    const std::string ehloReply = ReceiveBuffer;
    if (ReplyHasKeyword(ehloReply, "LOGIN")) {
        AuthLogin();
    } else if (ReplyHasKeyword(ehloReply, "PLAIN")) {
        AuthPlain();
    } else if (ReplyHasKeyword(ehloReply, "CRAM-MD5")) {
        AuthCramMd5();
    } else if (ReplyHasKeyword(ehloReply, "DIGEST-MD5")) {
        AuthDigestMd5();
    } else {
        throw ECSmtp(417);
    }
}

void CSmtp::AuthLogin() {
    Command(StepAuthLogin, "AUTH LOGIN\r\n");
    Command(StepLoginUser, Base64Encode(Login) + "\r\n", TraceAs::Credentials);
    std::string password = Base64Encode(Password) + "\r\n";
    Command(StepLoginPassword, std::move(password), TraceAs::Credentials);
}

// RFC 4616: authorisation identity, NUL, authentication identity, NUL, password; both
// identities are the login.
void CSmtp::AuthPlain() {
    std::string message = Login;
    // The NUL is appended as a character, because a "\0" literal would count as an empty C string
    // and add nothing. Login "joe" with password "pw" gives 3 + 1 + 3 + 1 + 2 = 10 bytes.
    message += '\0';
    message += Login;
    message += '\0';
    message += Password;
    std::string command = "AUTH PLAIN " + Base64Encode(message) + "\r\n";
    WipeText(message);
    Command(StepAuthPlain, std::move(command), TraceAs::Credentials, "AUTH PLAIN ");
}

// RFC 2195 with the HMAC-MD5 of RFC 2104.
void CSmtp::AuthCramMd5() {
    Command(StepAuthCramMd5, "AUTH CRAM-MD5\r\n");
    const std::string challenge = ChallengeOf(ReceiveBuffer);

    // HMAC keys are at most one 64-byte block: a longer password is replaced by its 16-byte
    // digest, a shorter one is filled up with the zeros already in the pads. This bound also keeps
    // the two copies below inside the pads.
    std::string key = Password.size() > kHmacBlockLength ? RawMd5(Password) : Password;
    std::string innerPad(kHmacBlockLength, '\0');
    std::string outerPad(kHmacBlockLength, '\0');
    key.copy(innerPad.data(), key.size());
    key.copy(outerPad.data(), key.size());
    WipeText(key);
    for (std::size_t i = 0; i < kHmacBlockLength; ++i) {
        innerPad[i] = static_cast<char>(innerPad[i] ^ 0x36);
        outerPad[i] = static_cast<char>(outerPad[i] ^ 0x5c);
    }
    // The inner digest enters the outer hash as raw bytes; only the final result is written in
    // hex.
    const std::string innerDigest = RawMd5(innerPad + challenge);
    const std::string answerDigest = HexMd5(outerPad + innerDigest);
    WipeText(innerPad);
    WipeText(outerPad);

    const std::string answer = Login + " " + answerDigest;
    Command(StepLoginPassword, Base64Encode(answer) + "\r\n", TraceAs::Credentials);
}

// RFC 2831 with qop "auth".
void CSmtp::AuthDigestMd5() {
    Command(StepAuthDigestMd5, "AUTH DIGEST-MD5\r\n");
    const std::string challenge = ChallengeOf(ReceiveBuffer);

    const std::optional<std::string> nonce = QuotedItem(challenge, "nonce");
    if (!nonce) {
        throw ECSmtp(207);
    }
    // Unlike the nonce, the realm may be absent. It then counts as empty in the hash, which starts
    // from "login::password", and is left out of the answer.
    const std::string realm = QuotedItem(challenge, "realm").value_or("");
    const std::string clientNonce = ClientNonce();
    // The count stays at 1 because each login answers a fresh challenge once.
    const std::string nonceCount = "00000001";
    const std::string qop = "auth";
    const std::optional<std::string> peer = Socket.PeerAddress();
    if (!peer) {
        throw ECSmtp(208);
    }
    const std::string digestUri = "smtp/" + *peer;

    std::string secret = Login + ":" + realm + ":" + Password;
    const std::string h1 = RawMd5(secret);
    WipeText(secret);
    // RFC 2831 wants the first hash here as 16 raw bytes, while ha1 and ha2 enter the response as
    // hex.
    const std::string ha1 = HexMd5(h1 + ":" + *nonce + ":" + clientNonce);
    const std::string ha2 = HexMd5("AUTHENTICATE:" + digestUri);
    const std::string response =
        HexMd5(ha1 + ":" + *nonce + ":" + nonceCount + ":" + clientNonce + ":" + qop + ":" + ha2);

    // The server recomputes the response from these items, so nonce, nc, cnonce, digest-uri and
    // qop must be the very strings hashed above.
    std::string text = "charset=utf-8,username=\"" + Login + "\"";
    if (!realm.empty()) {
        text += ",realm=\"" + realm + "\"";
    }
    text += ",nonce=\"" + *nonce + "\"";
    text += ",nc=" + nonceCount;
    text += ",cnonce=\"" + clientNonce + "\"";
    text += ",digest-uri=\"" + digestUri + "\"";
    text += ",response=" + response;
    text += ",qop=" + qop;
    Command(StepDigestResponse, Base64Encode(text) + "\r\n", TraceAs::Credentials);
    // An empty line is the client's last turn after the server has answered the response; the
    // reply read here settles the login.
    Command(StepLoginPassword, "\r\n");
}

}  // namespace ordalis
