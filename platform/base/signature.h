// Detached signatures of downloaded files, in place of the original platform's trust check of
// signed programs: a file is trusted when its detached signature was made by the publisher's key.
// The updater signs its manifest this way and fixes every other file by its SHA-256 (Sha256Hex).
//
// Scheme: Ed25519 (RFC 8032, the plain variant over the whole file), checked with OpenSSL 3.
//   key        the publisher's public key as a PEM "PUBLIC KEY" block (SubjectPublicKeyInfo);
//              any other key type is refused
//   signature  exactly 64 raw bytes, as made by
//                openssl pkeyutl -sign -rawin -inkey publisher-private.pem -in FILE -out FILE.sig
// A signature covers the file's bytes only, not its name or where it came from.
//
// Ed25519 signs the whole message at once, so a file is read into memory to be checked.
// Everything here is thread-safe; a key may be shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kSignatureBytes = 64;

// The SHA-256 digest of `data` as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view data);
// The same over the whole content of the file at `path`; false (last error set) when it cannot
// be read.
bool Sha256HexOfFile(const std::string& path, std::string* hex);

class SignatureKey {
 public:
  SignatureKey();
  ~SignatureKey();
  SignatureKey(SignatureKey&&) noexcept;
  SignatureKey& operator=(SignatureKey&&) noexcept;
  SignatureKey(const SignatureKey&) = delete;
  SignatureKey& operator=(const SignatureKey&) = delete;

  // The key in `pem`; an empty key (IsValid() false) with the reason in *error when the text
  // holds no public key or one that is not Ed25519.
  static SignatureKey FromPem(std::string_view pem, std::string* error = nullptr);
  // The same from a file.
  static SignatureKey FromPemFile(const std::string& path, std::string* error = nullptr);

  bool IsValid() const { return m_key != nullptr; }
  explicit operator bool() const { return IsValid(); }

  // True when `signature` is this key's signature of `data`; otherwise false with the reason
  // ("no key", "the signature is N bytes, not 64", "the signature does not match") in *reason.
  bool Verify(std::string_view data, std::string_view signature, std::string* reason = nullptr) const;
  // Verify over the whole content of the file at `path` ("cannot read <path>: ..." when it
  // cannot be read).
  bool VerifyFile(const std::string& path, std::string_view signature, std::string* reason = nullptr) const;

 private:
  struct Key;
  std::unique_ptr<Key> m_key;
};

}  // namespace platform
