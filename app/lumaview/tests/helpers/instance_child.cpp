// A second process for the single-instance tests. Arguments: mode and a file it reports to.
//   listen  take the instance and listen; report "listening", then "activated" when told
//           (and exit 0), or exit 3 after five seconds
//   hold    take the instance without a window; report "holding" and wait to be killed
//   probe   report what Acquire said: "first", "activated" or "starting"
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/lumaview/SingleInstance.h"

namespace {

void Report(const std::string& file, const std::string& text) {
  std::ofstream out(file, std::ios::app);
  out << text << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  const std::string file = argv[2];
  lumaview::CSingleInstance instance;
  lumaview::InstanceStart start = instance.Acquire();
  if (mode == "probe") {
    Report(file, start == lumaview::InstanceStart::First            ? "first"
                 : start == lumaview::InstanceStart::OtherActivated ? "activated"
                                                                    : "starting");
    return 0;
  }
  if (start != lumaview::InstanceStart::First) return 4;
  if (mode == "hold") {
    Report(file, "holding");
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
  }
  bool activated = false;
  if (!instance.Listen([&] { activated = true; })) return 5;
  Report(file, "listening");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!activated && std::chrono::steady_clock::now() < end) {
    platform::MSG msg;
    while (platform::PeekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!activated) return 3;
  Report(file, "activated");
  return 0;
}
