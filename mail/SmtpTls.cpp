#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "mail/Smtp.h"
#include "platform/AddressText.h"

namespace ordalis {

namespace {

constexpr std::int32_t kHandshakeTimeoutSeconds = 30;

// OpenSSL reads and writes through the client's own socket: the platform layer owns every
// system call (and sends without SIGPIPE), OpenSSL only sees bytes that move or must wait.
int SocketBioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    auto* socket = static_cast<platform::TcpSocket*>(BIO_get_data(bio));
    std::size_t sent = 0;
    switch (socket->Send(data, static_cast<std::size_t>(length), sent)) {
        case platform::TransferStatus::Moved:
            return static_cast<int>(sent);
        case platform::TransferStatus::WouldBlock:
            BIO_set_retry_write(bio);
            return -1;
        case platform::TransferStatus::Closed:
        case platform::TransferStatus::Failed:
            break;
    }
    return -1;
}

int SocketBioRead(BIO* bio, char* buffer, int length) {
    BIO_clear_retry_flags(bio);
    auto* socket = static_cast<platform::TcpSocket*>(BIO_get_data(bio));
    std::size_t received = 0;
    switch (socket->Receive(buffer, static_cast<std::size_t>(length), received)) {
        case platform::TransferStatus::Moved:
            return static_cast<int>(received);
        case platform::TransferStatus::WouldBlock:
            BIO_set_retry_read(bio);
            return -1;
        case platform::TransferStatus::Closed:
            return 0;
        case platform::TransferStatus::Failed:
            break;
    }
    return -1;
}

long SocketBioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketBioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

int SocketBioDestroy(BIO*) {
    return 1;
}

// Made once and kept for the life of the process, so that a mail thread still running at
// exit never meets a freed method table.
const BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ordalis socket");
        if (made != nullptr) {
            BIO_meth_set_write(made, SocketBioWrite);
            BIO_meth_set_read(made, SocketBioRead);
            BIO_meth_set_ctrl(made, SocketBioControl);
            BIO_meth_set_create(made, SocketBioCreate);
            BIO_meth_set_destroy(made, SocketBioDestroy);
        }
        return made;
    }();
    return method;
}

}  // namespace

void CSmtp::TlsContextDeleter::operator()(ssl_ctx_st* context) const {
    SSL_CTX_free(context);
}

void CSmtp::TlsConnectionDeleter::operator()(ssl_st* connection) const {
    SSL_free(connection);
}

void CSmtp::MakeTlsContext() {
    ERR_clear_error();
    TlsContext.reset(SSL_CTX_new(TLS_client_method()));
    if (!TlsContext) {
        throw ECSmtp(414);
    }
    SSL_CTX* context = TlsContext.get();
    // The server must prove itself: a chain to an authority the system trusts (honouring
    // SSL_CERT_FILE and SSL_CERT_DIR), checked during the handshake.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(context) != 1 ||
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        throw ECSmtp(414);
    }
}

void CSmtp::TlsHandshake() {
    if (!TlsContext) {
        throw ECSmtp(414);
    }
    ERR_clear_error();
    TlsConnection.reset(SSL_new(TlsContext.get()));
    const BIO_METHOD* method = SocketBioMethod();
    if (!TlsConnection || method == nullptr) {
        throw ECSmtp(414);
    }
    SSL* connection = TlsConnection.get();
    BIO* bio = BIO_new(method);
    if (bio == nullptr) {
        throw ECSmtp(414);
    }
    BIO_set_data(bio, &Socket);
    SSL_set_bio(connection, bio, bio);  // the connection owns the BIO from here on
    SSL_set_mode(connection, SSL_MODE_AUTO_RETRY);
    tlsWantsWrite_ = false;

    // The certificate must be issued for the server we connected to: its address for a
    // dotted address, else its name (also sent as SNI).
    if (platform::ParseIPv4(connectedHost_)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection), connectedHost_.c_str()) !=
            1) {
            throw ECSmtp(414);
        }
    } else {
        SSL_set_hostflags(connection, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (connectedHost_.empty() ||
            SSL_ctrl(connection, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     connectedHost_.data()) != 1 ||
            SSL_set1_host(connection, connectedHost_.c_str()) != 1) {
            throw ECSmtp(414);
        }
    }

    const platform::Deadline deadline =
        std::chrono::steady_clock::now() + Scaled(kHandshakeTimeoutSeconds);
    for (;;) {
        ERR_clear_error();
        const int result = SSL_connect(connection);
        const int error = SSL_get_error(connection, result);
        if (error == SSL_ERROR_NONE) {
            break;
        }
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            const long verify = SSL_get_verify_result(connection);
            if (verify != X509_V_OK) {
                trace_.Note(std::string("certificate refused: ") +
                            X509_verify_cert_error_string(verify) + "\r\n");
            }
            throw ECSmtp(414);
        }
        const bool readable = error == SSL_ERROR_WANT_READ;
        switch (Socket.Wait(readable, !readable, deadline)) {
            case platform::WaitStatus::Ready:
                break;
            case platform::WaitStatus::TimedOut:
                throw ECSmtp(402);
            case platform::WaitStatus::Failed:
                throw ECSmtp(109);
            case platform::WaitStatus::Stopped:
                throw ECSmtp(kSmtpStopped);
        }
    }
    if (SSL_get_verify_result(connection) != X509_V_OK ||
        SSL_get0_peer_certificate(connection) == nullptr) {
        throw ECSmtp(414);
    }
}

void CSmtp::ShutdownTls() {
    if (TlsConnection) {
        // One close_notify attempt; a socket that cannot take it now is closed anyway.
        ERR_clear_error();
        if (Socket.IsOpen()) {
            SSL_shutdown(TlsConnection.get());
        }
        TlsConnection.reset();
        ERR_clear_error();
    }
}

}  // namespace ordalis
