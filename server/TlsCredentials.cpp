/*
 * Loads a PEM certificate chain and its key into an OpenSSL context, and judges the certificate's
 * dates. Both steps answer with a message for the operator, empty when there is nothing to tell.
 * Loading comes first, as the date check reads the certificate back from the context and is silent
 * when there is none. OpenSSL queues its errors per thread, so the queue is cleared before loading
 * and whenever a reason is taken, or an old failure could be reported as the new one.
 */
#include "server/TlsCredentials.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace ctb::server {
namespace {

// OpenSSL's reason for the last failure, to go after ours.
std::string openSslReason() {
    // Takes the oldest queued error and drops the rest.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return {};
    const char* r = ERR_reason_error_string(e);
    return r ? std::string(" (") + r + ")" : std::string();
}

// Whether the file can be opened at all: its own message otherwise.
std::string unreadable(const std::string& what, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "cannot read the " + what + " " + path + ": " + std::strerror(errno);
    std::fclose(f);
    return {};
}

// Never prompts on the terminal, as OpenSSL would without it: tells that a passphrase was asked.
int refusePassphrase(char*, int, int, void* asked) {
    *static_cast<bool*>(asked) = true;
    // A negative length makes OpenSSL give up reading the key; the flag then tells this case from
    // a file without a key.
    return -1;
}

std::string day(const ASN1_TIME* t) {
    tm when{};
    if (ASN1_TIME_to_tm(t, &when) != 1) return "?";
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &when);
    return text;
}

}  // namespace

std::string loadTlsCredentials(ssl_ctx_st* ctx, const std::string& certFile, const std::string& keyFile) {
    ERR_clear_error();
    if (auto why = unreadable("TLS certificate", certFile); !why.empty()) return why;
    if (auto why = unreadable("TLS key", keyFile); !why.empty()) return why;
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1)
        return "the TLS certificate " + certFile + " holds no PEM certificate" + openSslReason();

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(keyFile.c_str(), "rb"), &BIO_free);
    if (!bio) return "cannot read the TLS key " + keyFile + openSslReason();
    bool asked = false;
    // The context takes its own reference to the key, so this one is released on each way out.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, &asked), &EVP_PKEY_free);
    if (!key) {
        ERR_clear_error();
        if (asked)
            return "the TLS key " + keyFile +
                   " is protected by a passphrase, which a server cannot be asked for: give it a copy without one "
                   "(openssl pkey -in KEY -out NEWKEY), readable by the server's user alone";
        return "the TLS key " + keyFile + " holds no PEM private key";
    }
    // The certificate must already be in the context, as the key is compared with it.
    if (SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1)
        return "the TLS key " + keyFile + " is not the key of the certificate " + certFile + openSslReason();
    return {};
}

std::string tlsCertificateWarning(ssl_ctx_st* ctx, const std::string& certFile) {
    const X509* cert = SSL_CTX_get0_certificate(ctx);
    if (!cert) return {};
    const ASN1_TIME* notBefore = X509_get0_notBefore(cert);
    const ASN1_TIME* notAfter = X509_get0_notAfter(cert);
    // The comparison gives 0 for a date it cannot read, which raises no warning.
    if (X509_cmp_current_time(notAfter) < 0)
        return "the TLS certificate " + certFile + " expired on " + day(notAfter) + ": clients refuse it";
    if (X509_cmp_current_time(notBefore) > 0)
        return "the TLS certificate " + certFile + " is not valid before " + day(notBefore) + ": clients refuse it";
    // Two weeks are 1,209,600 seconds. A certificate already expired has returned above, so this
    // test finds only those still valid.
    time_t soon = std::time(nullptr) + 14 * 24 * 3600;
    if (X509_cmp_time(notAfter, &soon) < 0) return "the TLS certificate " + certFile + " expires on " + day(notAfter);
    return {};
}

}  // namespace ctb::server
