/*
 * Makes a self-signed certificate authority and a server certificate signed by it, in memory, with
 * fresh P-256 keys on each call. The authority comes first, because the server certificate takes
 * its issuer name and key identifier from it and is signed with its key. Both begin in
 * new_certificate, gain extensions through add_extension and are signed last, since the signature
 * covers what was set before. The caller receives the server certificate, its key and the
 * authority's PEM text; the authority's private key is freed on return.
 */
#include "fakes/test_ca.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace zorv::fakes {

namespace {

using Certificate = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Builds the extension from OpenSSL's configuration text. The issuer in the context is where
// "keyid" looks up its value; for the authority it is the certificate itself.
bool add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

Certificate new_certificate(EVP_PKEY* key, const char* common_name) {
    Certificate certificate(X509_new());
    if (!certificate) return nullptr;
    std::uint64_t serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    // Versions count from zero: 2 means X.509 v3, the version that has extensions.
    X509_set_version(certificate.get(), 2);
    // The shift clears the top bit, so the serial fits eight bytes as a positive DER integer.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial >> 1);
    // Starting an hour back keeps a slightly slow clock from finding the certificate not yet
    // valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    return certificate;
}

std::string to_pem(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) return {};
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO and must be copied before BIO_free.
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

}  // namespace

std::expected<TlsIdentity, std::string> make_test_tls_identity() {
    Key ca_key(EVP_EC_gen("P-256"));
    Key leaf_key(EVP_EC_gen("P-256"));
    if (!ca_key || !leaf_key) return std::unexpected("could not make test keys");

    Certificate ca = new_certificate(ca_key.get(), "Zorv fake services test CA");
    // The chain stops at the first failure. The subject key identifier must be set here, as the
    // server certificate's authority key identifier is read from it. X509_sign returns a size,
    // with 0 for failure.
    if (!ca || X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1 ||
        !add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0)
        return std::unexpected("could not make the test CA");

    Certificate leaf = new_certificate(leaf_key.get(), "localhost");
    // Clients check the address they dialled against the alternative names; "IP:::1" is the prefix
    // "IP:" followed by the address ::1.
    if (!leaf || X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca.get())) != 1 ||
        !add_extension(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !add_extension(leaf.get(), ca.get(), NID_key_usage, "critical,digitalSignature") ||
        !add_extension(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
        !add_extension(leaf.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        !add_extension(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
        !add_extension(leaf.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") ||
        X509_sign(leaf.get(), ca_key.get(), EVP_sha256()) == 0)
        return std::unexpected("could not make the test server certificate");

    TlsIdentity identity;
    identity.ca_pem = to_pem(ca.get());
    identity.certificate = std::move(leaf);
    identity.key = std::move(leaf_key);
    if (identity.ca_pem.empty()) return std::unexpected("could not write the test CA");
    return identity;
}

}  // namespace zorv::fakes
