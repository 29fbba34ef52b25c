#pragma once
#include <string>

struct ssl_ctx_st;

namespace ctb::server {

// Puts a certificate chain and its private key (both PEM files) into a server's TLS context.
// The reason a pair cannot serve, fit for an operator: a file that cannot be read, one that
// holds no PEM, a key under a passphrase (a server that starts unattended cannot ask for it),
// a key of another certificate. Empty when the pair is in place.
std::string loadTlsCredentials(ssl_ctx_st* ctx, const std::string& certFile, const std::string& keyFile);

// What an operator should hear of the certificate in place: expired, not valid yet, or expiring
// within two weeks (clients refuse it then, or soon). Empty otherwise.
std::string tlsCertificateWarning(ssl_ctx_st* ctx, const std::string& certFile);

}  // namespace ctb::server
