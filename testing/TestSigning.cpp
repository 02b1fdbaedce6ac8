/*
 * Makes keys with OpenSSL and turns them into PEM text and raw signatures; each failed step yields
 * an empty string rather than an error.
 */
#include "testing/TestSigning.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace testing_support {
namespace {

std::string PublicPem(EVP_PKEY* pkey) {
  BIO* bio = BIO_new(BIO_s_mem());
  std::string out;
  if (bio && PEM_write_bio_PUBKEY(bio, pkey) == 1) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    out.assign(data, static_cast<std::size_t>(size));
  }
  BIO_free(bio);
  return out;
}

}  // namespace

// Holds the OpenSSL key so the header needs no OpenSSL types; the key is freed with it.
struct TestSigner::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

TestSigner::TestSigner() {
  EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  // On failure m_key stays null, so Ok is false and the other methods return empty strings.
  if (!pkey) return;
  m_key = std::make_unique<Key>();
  m_key->pkey = pkey;
}

// Defined here, where Key is complete, so unique_ptr can delete it.
TestSigner::~TestSigner() = default;

std::string TestSigner::PublicKeyPem() const { return m_key ? PublicPem(m_key->pkey) : std::string(); }

std::string TestSigner::Sign(std::string_view data) const {
  if (!m_key) return {};
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::string signature(64, '\0');
  std::size_t size = signature.size();
  // Ed25519 signs in one call with no separate digest, so the digest argument is null; size starts
  // at the 64-byte buffer and comes back as the number of bytes written.
  const bool ok = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->pkey) == 1 &&
                  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                 reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) return {};
  signature.resize(size);
  return signature;
}

std::string TestSigner::OtherTypePublicKeyPem() {
  EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  // A fresh key per call, freed once its public half is in PEM.
  if (!pkey) return {};
  std::string pem = PublicPem(pkey);
  EVP_PKEY_free(pkey);
  return pem;
}

}  // namespace testing_support
