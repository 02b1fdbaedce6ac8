// A publisher's key pair made at test time, signing files as the publisher signs what it puts
// on the update server: a detached Ed25519 signature of 64 raw bytes. Nothing here is kept
// between runs; each object makes a fresh key.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace testing_support {

class TestSigner {
 public:
  TestSigner();  // a new Ed25519 key pair
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  bool Ok() const { return m_key != nullptr; }
  // The public key as a PEM "PUBLIC KEY" block.
  std::string PublicKeyPem() const;
  // The 64-byte signature of `data`; empty when signing failed.
  std::string Sign(std::string_view data) const;

  // A PEM public key of another type (EC P-256), for checks that such keys are refused.
  static std::string OtherTypePublicKeyPem();

 private:
  struct Key;
  std::unique_ptr<Key> m_key;
};

}  // namespace testing_support
