// Any bytes as a skin archive: opened, every entry extracted, and every entry asked for as a
// picture, a style and a layout, then the skin switched to itself.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinArchive.h"
#include "app/toolkit/dxWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  auto archive = std::make_unique<CSkinArchive>();
  if (!archive->OpenMemory(data, size)) return 0;
  std::vector<uint8_t> bytes;
  for (const CSkinArchive::Entry& e : archive->Entries()) archive->Extract(e.index, &bytes);
  const auto entries = archive->Entries();
  OpenSkinArchive(std::move(archive));
  for (const CSkinArchive::Entry& e : entries) {
    GetImage(e.name.c_str());
    GetStyle(e.name.c_str());
    if (e.name.rfind("Window/", 0) == 0) {
      dxWindowImpl window;
      window.LoadLayout(e.name.c_str() + 7);
      window.ReloadLayout(e.name.c_str() + 7);
    }
  }
  auto again = std::make_unique<CSkinArchive>();
  if (again->OpenMemory(data, size)) SwitchSkinArchive(std::move(again));
  CloseSkin();
  return 0;
}
