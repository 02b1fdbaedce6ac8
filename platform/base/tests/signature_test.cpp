/*
 * Tests SignatureKey with keys and signatures made by TestSigner. A key read from the signer's
 * public PEM must accept the signer's signature of exactly the signed bytes. It must refuse a
 * changed byte or bit, a wrong length, or another signer, each with a reason string the tests
 * search for. Further tests cover malformed keys, whole-file verification and Sha256Hex of text
 * and files.
 */
#include "platform/base/signature.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <string>

#include "platform/base/paths.h"
#include "testing/TestSigning.h"

using platform::SignatureKey;
using testing_support::TestSigner;

namespace {

// Records a failure when the PEM cannot be read but still returns the key, so the test goes on
// with whatever FromPem produced.
SignatureKey KeyOf(const TestSigner& signer) {
  std::string error;
  SignatureKey key = SignatureKey::FromPem(signer.PublicKeyPem(), &error);
  EXPECT_TRUE(key) << error;
  return key;
}

}  // namespace

TEST(Signature, PublishersSignatureOfTheExactBytesIsAccepted) {
  TestSigner signer;
  ASSERT_TRUE(signer.Ok());
  const SignatureKey key = KeyOf(signer);
  // The length 14 is given explicitly ("program" 7 + zero byte 1 + "bytes" 5 + one more byte 1),
  // so the embedded zero and the bytes after it are part of the data; built from a C string, the
  // data would end at the zero.
  const std::string data("program\0bytes\xff", 14);
  std::string reason;
  EXPECT_TRUE(key.Verify(data, signer.Sign(data), &reason)) << reason;
  // An empty message can be signed and verified like any other.
  EXPECT_TRUE(key.Verify("", signer.Sign(""), &reason)) << reason;
}

TEST(Signature, AnythingButTheSignatureOfTheseBytesIsRefused) {
  TestSigner signer, stranger;
  const SignatureKey key = KeyOf(signer);
  const std::string data = "#!/bin/sh\necho installed\n";
  std::string flipped = signer.Sign(data);
  // Flips the lowest bit of byte 10 of an otherwise valid signature.
  flipped[10] ^= 0x01;
  // The signature length is checked first and reported with the actual size, so 63, 65 and 0 bytes
  // each give "N bytes, not 64". A 64-byte string of letters passes that check and fails only as a
  // mismatch.
  struct Case {
    const char* what;
    std::string data;
    std::string signature;
    const char* reason;
  } cases[] = {
      {"one byte of the file changed", "#!/bin/sh\necho installeD\n", signer.Sign(data), "does not match"},
      {"a byte appended", data + "\n", signer.Sign(data), "does not match"},
      {"one bit of the signature changed", data, flipped, "does not match"},
      {"signed by another key", data, stranger.Sign(data), "does not match"},
      {"signature cut short", data, signer.Sign(data).substr(0, 63), "63 bytes, not 64"},
      {"signature with a byte too many", data, signer.Sign(data) + "x", "65 bytes, not 64"},
      {"no signature", data, "", "0 bytes, not 64"},
      {"signature as text", data, std::string(64, 'A'), "does not match"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(key.Verify(c.data, c.signature, &reason)) << c.what;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
  }
}

TEST(Signature, KeysThatAreNotEd25519PublicKeysAreRefused) {
  TestSigner signer;
  std::string pem = signer.PublicKeyPem();
  std::string broken = pem;
  // Swaps one character in the middle of the PEM for another base64 letter, so the body still
  // decodes but to different bytes.
  broken[broken.size() / 2] = broken[broken.size() / 2] == 'A' ? 'B' : 'A';
  // The empty reason of the damaged-body case matches any error text, since find of an empty
  // string returns 0.
  const struct {
    const char* what;
    std::string pem;
    const char* reason;
  } cases[] = {
      {"empty", "", "no public key"},
      {"not PEM", "hello", "no public key"},
      {"body damaged", broken, ""},
      {"cut in half", pem.substr(0, pem.size() / 2), "no public key"},
      {"EC key", TestSigner::OtherTypePublicKeyPem(), "not an Ed25519 key (EC)"},
  };
  for (const auto& c : cases) {
    std::string error;
    SignatureKey key = SignatureKey::FromPem(c.pem, &error);
    // A damaged body may still decode to some other valid point; it must then not accept the
    // publisher's signatures.
    if (key) {
      EXPECT_FALSE(key.Verify("x", signer.Sign("x"))) << c.what;
      continue;
    }
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    // A key that failed to load must refuse every signature too.
    EXPECT_FALSE(key.Verify("x", signer.Sign("x"))) << c.what;
  }
}

TEST(Signature, FilesAreCheckedOverTheirWholeContent) {
  TestSigner signer;
  const SignatureKey key = KeyOf(signer);
  const std::string dir = platform::CreatePrivateTempFolder("signature-test-");
  ASSERT_FALSE(dir.empty());
  const std::string big(3 * 1024 * 1024 + 7, 'z');
  ASSERT_TRUE(platform::WriteFileAtomic(dir + "/big", big));
  std::string reason;
  EXPECT_TRUE(key.VerifyFile(dir + "/big", signer.Sign(big), &reason)) << reason;
  // The signature of all but the first byte must fail, so every byte of the 3 MB + 7 byte file
  // takes part in the check.
  EXPECT_FALSE(key.VerifyFile(dir + "/big", signer.Sign(big.substr(1)), &reason));
  EXPECT_FALSE(key.VerifyFile(dir + "/missing", signer.Sign(""), &reason));
  // A file that cannot be read fails with a reason naming its path.
  EXPECT_NE(reason.find("cannot read " + dir + "/missing"), std::string::npos) << reason;

  ASSERT_TRUE(platform::WriteFileAtomic(dir + "/key.pem", signer.PublicKeyPem()));
  // FromPemFile reads the same key from a file; a missing key file fails with an error naming the
  // file.
  EXPECT_TRUE(SignatureKey::FromPemFile(dir + "/key.pem").VerifyFile(dir + "/big", signer.Sign(big)));
  std::string error;
  EXPECT_FALSE(SignatureKey::FromPemFile(dir + "/nokey.pem", &error));
  EXPECT_NE(error.find("nokey.pem"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

TEST(Sha256, KnownDigestsOfTextAndFile) {
  // FIPS 180-2 examples.
  EXPECT_EQ(platform::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(platform::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string path = testing::TempDir() + "sha256-" + std::to_string(getpid());
  ASSERT_TRUE(platform::WriteFileAtomic(path, "abc"));
  std::string hex;
  // The digest of a file must equal the digest of the same bytes given as text; once the file is
  // removed, the call returns false.
  ASSERT_TRUE(platform::Sha256HexOfFile(path, &hex));
  EXPECT_EQ(hex, platform::Sha256Hex("abc"));
  std::remove(path.c_str());
  EXPECT_FALSE(platform::Sha256HexOfFile(path, &hex));
}
