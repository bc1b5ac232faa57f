#pragma once

#include <openssl/ssl.h>

#include <string>

// A TLS context for a certificate chain and its key (PEM): TLS 1.2 and later, forward-secret AEAD ciphers only,
// no session tickets. Null when they do not load.
SSL_CTX *serverTlsContext(const std::string &certificateFile, const std::string &keyFile);
