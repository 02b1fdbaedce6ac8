/*
 * Loads an Ed25519 public key from PEM text or a file and checks 64-byte detached signatures over
 * a buffer or a whole file; it also gives SHA-256 digests as lowercase hex. FromPem parses with
 * PEM_read_bio_PUBKEY, refuses any other key type, and only then hands the EVP_PKEY to the private
 * Key struct, which frees it, so a failed load always yields an empty SignatureKey. VerifyFile and
 * FromPemFile read the whole file and defer to Verify and FromPem. Where a parse, verify or hash
 * call into OpenSSL fails, its per-thread error queue is drained before returning.
 */
#include "platform/base/signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <climits>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace platform {
namespace {

// Deleters let unique_ptr free the BIO and digest context on every early return.
struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdContextDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Every error and reason parameter defaults to nullptr, so text is written only when the caller
// asked for it.
void SetText(std::string* out, std::string text) {
  if (out) *out = std::move(text);
}

// OpenSSL keeps its errors in a per-thread queue; the oldest names the cause, and none may be
// left behind for an unrelated later call to find.
std::string TakeOpenSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown reason";
  // ERR_error_string_n truncates to the buffer and always terminates it.
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

// Owns the parsed key; its destructor frees it, so SignatureKey never frees pkey itself.
struct SignatureKey::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

// Defaulted here rather than in the header because destroying or move-assigning unique_ptr<Key>
// needs Key's full definition.
SignatureKey::SignatureKey() = default;
SignatureKey::~SignatureKey() = default;
SignatureKey::SignatureKey(SignatureKey&&) noexcept = default;
SignatureKey& SignatureKey::operator=(SignatureKey&&) noexcept = default;

SignatureKey SignatureKey::FromPem(std::string_view pem, std::string* error) {
  SignatureKey key;
  // BIO_new_mem_buf takes an int length, so longer text would not survive the cast.
  if (pem.size() > INT_MAX) {
    SetText(error, "the key text is too long");
    return key;
  }
  // A read-only BIO over the caller's bytes; nothing is copied, which is fine since pem outlives
  // this call.
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // A failed BIO skips parsing; both failures then report whatever OpenSSL queued.
  EVP_PKEY* pkey = bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (!pkey) {
    SetText(error, "no public key in the PEM text: " + TakeOpenSslError());
    return key;
  }
  // The key is not yet owned by Key, so it must be freed here by hand.
  if (EVP_PKEY_get_id(pkey) != EVP_PKEY_ED25519) {
    SetText(error, Format("the key is not an Ed25519 key (%s)", EVP_PKEY_get0_type_name(pkey)));
    EVP_PKEY_free(pkey);
    return key;
  }
  // Ownership passes only after every check, which keeps each failure path's key empty.
  key.m_key = std::make_unique<Key>();
  key.m_key->pkey = pkey;
  return key;
}

SignatureKey SignatureKey::FromPemFile(const std::string& path, std::string* error) {
  std::string pem;
  if (!ReadFileBytes(path, pem)) {
    SetText(error, "cannot read " + path + ": " + GetLastErrorText());
    return {};
  }
  std::string reason;
  // The inner reason is taken separately so the path can be put in front of it.
  SignatureKey key = FromPem(pem, &reason);
  if (!key) SetText(error, path + ": " + reason);
  return key;
}

bool SignatureKey::Verify(std::string_view data, std::string_view signature, std::string* reason) const {
  if (!m_key) {
    SetText(reason, "no key");
    return false;
  }
  // Checked before OpenSSL so a wrong length gets its own reason instead of a plain mismatch.
  if (signature.size() != kSignatureBytes) {
    SetText(reason, Format("the signature is %zu bytes, not %zu", signature.size(), kSignatureBytes));
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
  // Ed25519 takes no separate digest: the one-shot verify hashes the message itself.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, m_key->pkey) != 1) {
    SetText(reason, "cannot start the check: " + TakeOpenSslError());
    return false;
  }
  // 1 means the signature matches; 0 (mismatch) and negative values (errors) both count as not
  // matching below.
  const int verdict =
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // A mismatch can leave entries in the queue; they are cleared on success and failure alike.
  ERR_clear_error();
  if (verdict != 1) {
    SetText(reason, "the signature does not match");
    return false;
  }
  return true;
}

// An empty result marks failure, which Sha256HexOfFile relies on.
std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    ERR_clear_error();
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: the byte 0xA7 becomes "a7", so SHA-256's 32 bytes give 64 digits.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

bool Sha256HexOfFile(const std::string& path, std::string* hex) {
  std::string content;
  // A read failure returns before *hex is touched.
  if (!ReadFileBytes(path, content)) return false;
  *hex = Sha256Hex(content);
  // False only when hashing failed and left *hex empty.
  return !hex->empty();
}

bool SignatureKey::VerifyFile(const std::string& path, std::string_view signature, std::string* reason) const {
  std::string content;
  if (!ReadFileBytes(path, content)) {
    SetText(reason, "cannot read " + path + ": " + GetLastErrorText());
    return false;
  }
  // The file is held in memory whole, as Ed25519 needs the entire message at once.
  return Verify(content, signature, reason);
}

}  // namespace platform
