/*
 * Builds zip packages at test time and runs a local HTTP server whose answers come from a route
 * table keyed by request path. The Put, PutStalling, PutHeld, PutChunked and Redirect calls fill
 * m_routes under m_lock; all but Redirect and a PutWithSignature without a signature also store a
 * signature route at path plus ".sig". Serve is reached for every GET through the catch-all
 * handler set in the constructor. It logs the path in m_requests, copies the matching route out
 * under the lock, then answers without holding it. Held routes share their released flag with
 * Release, and m_stopping, set by the destructor before the HTTP server stops, ends every waiting
 * content provider.
 */
#include "tools/patchling/tests/UpdateServer.h"

#include <zip.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/base/paths.h"

namespace patchling_test {

// Writes the archive through minizip to a file in a fresh private temp folder, reads the finished
// file back as bytes, then removes the file and the folder. Items are written in the given order,
// each deflated with default settings. An empty string comes back when the archive cannot be
// created.
std::string MakeZip(const std::vector<ZipItem>& items) {
  const std::string dir = platform::CreatePrivateTempFolder("patchling-zip-");
  const std::string path = dir + "/package.zip";
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return {};
  for (const ZipItem& item : items) {
    zip_fileinfo info{};
    // A Unix item keeps its mode in the high 16 bits of the external attributes, e.g. 0100644 <<
    // 16 = 0x81A40000; otherwise only a DOS attribute bit is set.
    info.external_fa = item.from_unix ? (static_cast<uLong>(item.unix_mode) << 16) : 0x20;  // 0x20: archive bit
    // Version-made-by: host system 3 (Unix) in the high byte over spec version 20, so (3 << 8) |
    // 20 = 788. Without the host byte, readers take the external attributes as DOS ones.
    const uLong made_by = item.from_unix ? (3u << 8) | 20u : 20u;
    // The raw deflate window (-MAX_WBITS) and the null password with zero CRC give a plain,
    // unencrypted deflated entry. This variant of the call is the one that accepts made_by.
    zipOpenNewFileInZip4_64(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                            made_by, 0, 0);
    zipWriteInFileInZip(zip, item.content.data(), static_cast<unsigned>(item.content.size()));
    zipCloseFileInZip(zip);
  }
  // Closing writes the central directory, so the file is a complete archive only after this, and
  // it is read back only afterwards.
  zipClose(zip, nullptr);
  std::string bytes;
  platform::ReadFileBytes(path, bytes);
  platform::DeleteFile(path);
  std::remove(dir.c_str());
  return bytes;
}

// One GET handler matches every path (".*"), so each lookup goes through the route table in Serve
// rather than through the HTTP library's routing.
UpdateServer::UpdateServer() {
  m_http.server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Serve(request, response);
  });
}

// m_stopping is set before Stop so stalled and held content providers, which poll it every 20 ms,
// return false and let the server's threads finish.
UpdateServer::~UpdateServer() {
  m_stopping = true;
  m_http.Stop();
}

// When the signer is not usable, && stops before m_http.Start, so no server is started.
bool UpdateServer::Start() { return m_signer.Ok() && m_http.Start(); }

// The signature is made before any lock is taken; PutWithSignature then stores both routes in one
// locked step.
void UpdateServer::Put(const std::string& path, const std::string& content) {
  const std::string signature = m_signer.Sign(content);
  PutWithSignature(path, content, &signature);
}

void UpdateServer::PutWithSignature(const std::string& path, const std::string& content,
                                    const std::string* signature) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Assignment replaces any earlier route at the same path, including its released flag, so a path
  // can be put again between requests.
  m_routes[path] = Route{Route::File, content};
  // With a null signature no .sig route is written, and one left there by an earlier Put stays
  // served.
  if (signature) m_routes[path + ".sig"] = Route{Route::File, *signature};
}

void UpdateServer::PutStalling(const std::string& path, const std::string& content, std::size_t sent) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Serve announces content.size() bytes for this route but writes only the first `sent`; the
  // signature still covers the full content.
  m_routes[path] = Route{Route::Stall, content, sent};
  m_routes[path + ".sig"] = Route{Route::File, m_signer.Sign(content)};
}

void UpdateServer::PutHeld(const std::string& path, const std::string& content, std::size_t sent) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Each new Route gets a fresh released flag set to false, so a path put again is held again even
  // if it was released before.
  m_routes[path] = Route{Route::Held, content, sent};
  m_routes[path + ".sig"] = Route{Route::File, m_signer.Sign(content)};
}

// Sets the flag shared with every copy of the route, including copies already captured by
// providers serving a request, so a waiting response continues within 20 ms. An unknown path is
// ignored. A release before any request lets later requests send everything at once.
void UpdateServer::Release(const std::string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto route = m_routes.find(path);
  if (route != m_routes.end()) *route->second.released = true;
}

void UpdateServer::PutChunked(const std::string& path, const std::string& content, int pause_ms) {
  std::lock_guard<std::mutex> hold(m_lock);
  // pause_ms is slept before each chunk of up to 1024 bytes, so 3000 bytes with a pause of 50 take
  // three chunks and about 150 ms.
  m_routes[path] = Route{Route::Chunked, content, 0, pause_ms};
  m_routes[path + ".sig"] = Route{Route::File, m_signer.Sign(content)};
}

void UpdateServer::Redirect(const std::string& path, const std::string& target) {
  std::lock_guard<std::mutex> hold(m_lock);
  // The target is kept in content; no .sig route is made, and ContentOf reports nothing for this
  // path.
  m_routes[path] = Route{Route::Redirect, target};
}

std::vector<std::string> UpdateServer::Requests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  // Returns a copy, so a caller can read it while Serve keeps appending.
  return m_requests;
}

std::optional<std::string> UpdateServer::ContentOf(const std::string& path) const {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_routes.find(path);
  // Stall and Held routes still report their whole content, not only the part they send.
  if (it == m_routes.end() || it->second.kind == Route::Redirect) return std::nullopt;
  return it->second.content;
}

int UpdateServer::RequestCount(const std::string& path) const {
  int count = 0;
  // Counts exact matches in one snapshot of the log; a request for path plus ".sig" counts under
  // that other path.
  for (const std::string& r : Requests()) count += r == path;
  return count;
}

// Every request is logged, even for a path with no route. The route is copied out of the map so
// the lock is not held while bytes are sent or a provider waits. Later Put calls also leave a
// response already in progress unchanged.
void UpdateServer::Serve(const httplib::Request& request, httplib::Response& response) {
  Route route;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_requests.push_back(request.path);
    auto it = m_routes.find(request.path);
    if (it == m_routes.end()) {
      // Unknown paths get status 404 with an HTML body rather than an empty one.
      response.status = 404;
      response.set_content("<html>not found</html>", "text/html");
      return;
    }
    route = it->second;
  }
  switch (route.kind) {
    case Route::File:
      response.set_content(route.content, "application/octet-stream");
      break;
    case Route::Redirect:
      response.set_redirect(route.content);
      break;
    case Route::Stall:
      response.set_content_provider(
          route.content.size(), "application/octet-stream",
          [this, route](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // The provider is called with the offset reached so far. Below `sent` it writes the
            // rest of the first `sent` bytes, e.g. sent 100 at offset 0 writes 100 bytes. From
            // `sent` on it blocks until shutdown and returns false, leaving the body short of the
            // announced length.
            if (offset < route.sent) return sink.write(route.content.data() + offset, route.sent - offset);
            while (!m_stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
          });
      break;
    case Route::Held:
      response.set_content_provider(
          route.content.size(), "application/octet-stream",
          [this, route](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < route.sent) return sink.write(route.content.data() + offset, route.sent - offset);
            while (!*route.released && !m_stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (m_stopping) return false;
            return sink.write(route.content.data() + offset, route.content.size() - offset);
          });
      break;
    case Route::Chunked:
      response.set_chunked_content_provider(
          "application/octet-stream", [route](std::size_t offset, httplib::DataSink& sink) {
            // No length is announced, and the body ends with done() when offset reaches the size.
            // Empty content ends at once, with no pause.
            if (offset >= route.content.size()) {
              sink.done();
              return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(route.pause_ms));
            const std::size_t n = std::min<std::size_t>(1024, route.content.size() - offset);
            return sink.write(route.content.data() + offset, n);
          });
      break;
  }
}

}  // namespace patchling_test
