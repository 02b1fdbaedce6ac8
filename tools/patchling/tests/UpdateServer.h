// The update server of the updater's tests: a local web server on 127.0.0.1 serving manifests,
// packages, programs and their detached signatures ("<path>.sig", made with a publisher key
// generated for the test; the updater asks only for its top manifest's, which the version check
// fetches, so the others show that a file's own signature counts for nothing), plus the ways a
// real server misbehaves (missing files, stalls, redirects). It records every path asked for.
// Also: zip packages made at test time.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/LocalHttpServer.h"
#include "testing/TestSigning.h"

namespace patchling_test {

struct ZipItem {
  std::string name;
  std::string content;
  uint32_t unix_mode = 0100644;  // kept in the item when from_unix
  bool from_unix = true;         // made on a Unix system (else as a Windows tool makes items)
};

// The bytes of a zip archive holding `items` in this order (deflated).
std::string MakeZip(const std::vector<ZipItem>& items);

class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();

  bool Start();
  // "http://127.0.0.1:<port>", what manifests name as their server.
  std::string Base() const { return m_http.Url(""); }

  // Serves `content` at `path` and the publisher's signature of it at `path`.sig.
  void Put(const std::string& path, const std::string& content);
  // Serves `content` with the given bytes as its signature file (none when `signature` is null).
  void PutWithSignature(const std::string& path, const std::string& content, const std::string* signature);
  // Serves `path` (signed as if it were `content`) by sending the first `sent` bytes of it with
  // the full length announced and then nothing more, until the server stops.
  void PutStalling(const std::string& path, const std::string& content, std::size_t sent);
  // Serves `path` by sending the first `sent` bytes with the full length announced, then the
  // rest once Release(path) is called.
  void PutHeld(const std::string& path, const std::string& content, std::size_t sent);
  void Release(const std::string& path);
  // Serves `content` in chunks without announcing its length, `pause_ms` between chunks.
  void PutChunked(const std::string& path, const std::string& content, int pause_ms);
  // Answers `path` with a redirect to `target`.
  void Redirect(const std::string& path, const std::string& target);

  // What `path` serves in full; nullopt when nothing is served there.
  std::optional<std::string> ContentOf(const std::string& path) const;

  std::string PublisherKeyPem() const { return m_signer.PublicKeyPem(); }
  std::string Sign(const std::string& content) const { return m_signer.Sign(content); }
  // Paths asked for, in order.
  std::vector<std::string> Requests() const;
  int RequestCount(const std::string& path) const;

 private:
  struct Route {
    enum Kind { File, Stall, Chunked, Redirect, Held } kind = File;
    std::string content;
    std::size_t sent = 0;
    int pause_ms = 0;
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
  };
  void Serve(const httplib::Request& request, httplib::Response& response);

  testing_support::TestSigner m_signer;
  testing_support::LocalHttpServer m_http;
  mutable std::mutex m_lock;
  std::map<std::string, Route> m_routes;  // guarded by m_lock
  std::vector<std::string> m_requests;    // guarded by m_lock
  std::atomic<bool> m_stopping{false};
};

}  // namespace patchling_test
