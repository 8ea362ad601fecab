#pragma once

// A throwaway certificate authority and a server certificate it signed, made fresh for each fake.

#include <expected>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace zorv::fakes {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct TlsIdentity {
    std::unique_ptr<X509, X509Free> certificate;  // for 127.0.0.1, ::1 and localhost
    std::unique_ptr<EVP_PKEY, KeyFree> key;
    std::string ca_pem;
};

[[nodiscard]] std::expected<TlsIdentity, std::string> make_test_tls_identity();

}  // namespace zorv::fakes
