// A web server on 127.0.0.1 for tests of the suite's downloads and web-service calls: routes
// are added on `server` before Start, which binds a free port and serves on a thread of its
// own until Stop (or destruction). Handlers run on the server's threads.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace testing_support {

class LocalHttpServer {
 public:
  httplib::Server server;

  ~LocalHttpServer() { Stop(); }

  // False when no port could be bound or the server did not come up within two seconds.
  bool Start() {
    m_port = server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) return false;
    m_thread = std::thread([this] { server.listen_after_bind(); });
    for (int i = 0; i < 200 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server.is_running();
  }

  void Stop() {
    if (!m_thread.joinable()) return;
    server.stop();
    m_thread.join();
  }

  int Port() const { return m_port; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

 private:
  int m_port = 0;
  std::thread m_thread;
};

}  // namespace testing_support
