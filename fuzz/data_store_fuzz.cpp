// A damaged data.db (any bytes) must make the data store's operations fail with a message or
// succeed, never crash; thumbnails handed out always have the one size the lists draw.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/lumaview/DataStore.h"
#include "fuzz/FuzzWorkDir.h"
#include "platform/base/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = FuzzWorkDir("data_store") + "/";
  const std::string path = dir + "data.db";
  platform::DeleteFile(path + "-journal");
  if (!platform::WriteFileAtomic(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  lumaview::CDataStore store;
  if (!store.Open(dir)) {
    if (store.LastError().empty()) __builtin_trap();
    return 0;
  }
  lumaview::AppSettings settings;
  settings.dataDir = dir;
  std::vector<std::string> excluded;
  store.LoadExcluded(excluded);
  store.LoadOutputSettings(settings, nullptr);
  std::vector<lumaview::SongRow> songs;
  store.SelectSongs(songs);
  std::vector<lumaview::VideoRow> videos;
  store.SelectVideos(videos);
  for (const auto& v : videos)
    if (!v.thumb.empty() && v.thumb.size() != lumaview::kThumbBytes) __builtin_trap();
  std::vector<lumaview::VideoWorkRow> works;
  store.SelectVideoWorks(0, works);
  for (const auto& w : works)
    if (!w.thumb.empty() && w.thumb.size() != lumaview::kThumbBytes) __builtin_trap();
  std::vector<lumaview::EffectRow> effects;
  store.SelectEffects(effects);
  store.Close();
  return 0;
}
