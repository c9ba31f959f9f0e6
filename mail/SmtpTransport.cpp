/*
 * Moves SMTP commands and replies over the client's socket, directly or, once TlsConnection is
 * set, through OpenSSL. WriteBuffer sends the whole of SendBuffer and then traces it; ReadReply
 * joins chunks from ReadChunk until FindReplyEnd sees a finished reply, then checks its code
 * against the step's rule. Waits go through WaitOrThrow against one deadline per step and
 * direction, and transfer failures leave as ECSmtp codes. tlsWantsWrite_ remembers between reads
 * which direction TLS last asked a read to wait for.
 */
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "mail/Smtp.h"
#include "mail/SmtpError.h"
#include "mail/SmtpReply.h"

namespace ordalis {

namespace {

// A plain read takes at most this much; a TLS read gathers at most this much.
constexpr std::size_t kMaxReadLength = 10239;
// A TLS read takes pieces of this size.
constexpr int kTlsPieceLength = 1024;

// Returns only when the socket is ready; a time-out, a stopped wait and a failed wait each leave
// with their own code, so callers have no status to check.
void WaitOrThrow(const platform::TcpSocket& socket, bool readable, bool writable,
                 platform::Deadline deadline) {
    switch (socket.Wait(readable, writable, deadline)) {
        case platform::WaitStatus::Ready:
            return;
        case platform::WaitStatus::TimedOut:
            throw ECSmtp(402);
        case platform::WaitStatus::Stopped:
            throw ECSmtp(kSmtpStopped);
        case platform::WaitStatus::Failed:
            break;
    }
    throw ECSmtp(109);
}

}  // namespace

// The deadline is fixed once, so a peer that takes the data in small pieces cannot stretch the
// step. Tracing follows the last byte, so a failed write leaves no trace line. The caller must
// pick traceAs by content, because Text shows SendBuffer itself.
void CSmtp::WriteBuffer(const StepRule& rule, TraceAs traceAs, std::string_view label) {
    const platform::Deadline deadline =
        std::chrono::steady_clock::now() + Scaled(rule.sendTimeoutSeconds);
    std::size_t written = 0;
    const std::size_t total = SendBuffer.size();
    if (TlsConnection) {
        bool wantsRead = false;
        while (written < total) {
            // Waiting for the one direction TLS asked for avoids spinning on a writable socket.
            WaitOrThrow(Socket, wantsRead, !wantsRead, deadline);
            // SSL_get_error also looks at this thread's OpenSSL error queue, where a stale entry
            // could make a good result look like a failure.
            ERR_clear_error();
            const std::size_t rest = total - written;
            // SSL_write takes an int length, so a piece stops at 1 GiB. When TLS has to wait,
            // written stays unchanged and the retry passes the same pointer and length, as OpenSSL
            // requires by default.
            const int piece = static_cast<int>(std::min<std::size_t>(rest, 1u << 30));
            const int result = SSL_write(TlsConnection.get(), SendBuffer.data() + written, piece);
            switch (SSL_get_error(TlsConnection.get(), result)) {
                case SSL_ERROR_NONE:
                    written += static_cast<std::size_t>(result);
                    wantsRead = false;
                    break;
                case SSL_ERROR_WANT_READ:
                    wantsRead = true;
                    break;
                case SSL_ERROR_WANT_WRITE:
                    wantsRead = false;
                    break;
                default:
                    throw ECSmtp(414);
            }
        }
    } else {
        while (written < total) {
            WaitOrThrow(Socket, false, true, deadline);
            std::size_t sent = 0;
            switch (Socket.Send(SendBuffer.data() + written, total - written, sent)) {
                case platform::TransferStatus::Moved:
                    written += sent;
                    break;
                case platform::TransferStatus::WouldBlock:
                    break;
                case platform::TransferStatus::Closed:
                case platform::TransferStatus::Failed:
                    throw ECSmtp(102);
            }
        }
    }
    switch (traceAs) {
        case TraceAs::Text:
            trace_.Sent(SendBuffer);
            break;
        case TraceAs::Credentials:
            trace_.SentCredentials(label);
            break;
        case TraceAs::MessageData:
            trace_.SentMessageData(total);
            break;
    }
}

// Plain mode returns what one successful receive brought; TLS mode gathers pieces until OpenSSL
// has no more ready. A chunk may stop anywhere within a line, so joining is left to ReadReply.
std::string CSmtp::ReadChunk(platform::Deadline deadline) {
    std::string chunk;
    if (!TlsConnection) {
        chunk.resize(kMaxReadLength);
        for (;;) {
            WaitOrThrow(Socket, true, false, deadline);
            std::size_t received = 0;
            const platform::TransferStatus status =
                Socket.Receive(chunk.data(), chunk.size(), received);
            if (status == platform::TransferStatus::Moved) {
                chunk.resize(received);
                break;
            }
            if (status == platform::TransferStatus::Closed) {
                throw ECSmtp(400);
            }
            if (status == platform::TransferStatus::Failed) {
                throw ECSmtp(103);
            }
        }
        ReceiveBuffer = chunk;
        return chunk;
    }

    char piece[kTlsPieceLength];
    bool complete = false;
    // Bytes OpenSSL already holds are read without waiting on the socket at first; once it
    // asked for more, the socket must bring them.
    bool mustWait = SSL_has_pending(TlsConnection.get()) == 0;
    while (!complete) {
        if (mustWait) {
            WaitOrThrow(Socket, !tlsWantsWrite_, tlsWantsWrite_, deadline);
        }
        mustWait = true;
        for (;;) {
            ERR_clear_error();
            const int result = SSL_read(TlsConnection.get(), piece, sizeof piece);
            const int error = SSL_get_error(TlsConnection.get(), result);
            if (error == SSL_ERROR_NONE) {
                tlsWantsWrite_ = false;
                chunk.append(piece, static_cast<std::size_t>(result));
                if (chunk.size() > kMaxReadLength) {
                    throw ECSmtp(408);
                }
                // SSL_pending counts decrypted bytes not yet taken, so a 2500-byte record comes
                // out here as 1024, 1024 and 452 without a wait on the socket in between.
                if (SSL_pending(TlsConnection.get()) > 0) {
                    continue;
                }
                complete = true;
            } else if (error == SSL_ERROR_ZERO_RETURN) {
                complete = true;
            } else if (error == SSL_ERROR_WANT_READ) {
                tlsWantsWrite_ = false;
                // Data in hand goes back at once; with none, the outer loop runs again and waits
                // for the socket first, as mustWait is now set.
                complete = !chunk.empty();
            } else if (error == SSL_ERROR_WANT_WRITE) {
                tlsWantsWrite_ = true;
                complete = !chunk.empty();
            } else {
                throw ECSmtp(414);
            }
            break;
        }
    }
    // Only a TLS close notification ends the loop with nothing gathered, so it is reported with
    // the same code as a plain close.
    if (chunk.empty()) {
        throw ECSmtp(400);
    }
    ReceiveBuffer = chunk;
    return chunk;
}

// Returns how many bytes were gathered beyond the reply: 20 gathered with a reply of 14 gives 6.
std::size_t CSmtp::ReadReply(const StepRule& rule) {
    const platform::Deadline deadline =
        std::chrono::steady_clock::now() + Scaled(rule.receiveTimeoutSeconds);
    std::string reply;
    for (;;) {
        reply += ReadChunk(deadline);
        // A server that sends an endless line, or endless lines, is cut off at the caps
        // instead of filling memory until the time-out.
        if (LongestLineLength(reply) > kMaxReplyLineLength || reply.size() > kMaxReplyLength) {
            throw ECSmtp(408);
        }
        if (const auto end = FindReplyEnd(reply)) {
            // Replaces the last chunk that ReadChunk left here with the joined text, cut to the
            // cap, so a reply that came in several chunks can be searched as one.
            ReceiveBuffer = reply.substr(0, kMaxReadLength);
            trace_.Received(reply.substr(0, end->length));
            if (end->code != rule.expectedReply) {
                // The first refusal is the cause; a QUIT refused on the way out is not.
                if (RefusedReply.empty()) {
                    RefusedReply = reply.substr(0, end->length);
                }
                throw ECSmtp(rule.errorCode);
            }
            return reply.size() - end->length;
        }
    }
}

}  // namespace ordalis
