#include "firmware-server/server_tls.h"

namespace {

// The "intermediate" profile of the common TLS hardening guides, as the nginx template in deploy/ offers it: TLS
// 1.2 and 1.3, and for 1.2 only ECDHE key exchange (forward secrecy) with AEAD ciphers, no CBC. TLS 1.3's own
// suites are all AEAD.
constexpr char kTls12Ciphers[] = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                 "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                 "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr char kKeyExchangeGroups[] = "X25519:prime256v1:secp384r1";

}  // namespace

SSL_CTX *serverTlsContext(const std::string &certificateFile, const std::string &keyFile)
{
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    if (context && SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION)
        && SSL_CTX_set_cipher_list(context, kTls12Ciphers) == 1
        && SSL_CTX_set1_groups_list(context, kKeyExchangeGroups) == 1
        && SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) == 1
        && SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) == 1
        && SSL_CTX_check_private_key(context) == 1) {
        // No session tickets: their key lives as long as the process, so one stolen key would open every session
        // since the start. TLS 1.2 sessions are resumed from the server's own cache instead; TLS 1.3 would still
        // send its cache's session ids as tickets, so it sends none.
        SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
        SSL_CTX_set_num_tickets(context, 0);
        return context;
    }
    SSL_CTX_free(context);
    return nullptr;
}
