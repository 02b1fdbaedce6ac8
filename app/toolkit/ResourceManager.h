// The process-wide resource manager of the skin: opens the skin archive, hands out shared
// pictures, styles and fonts by entry name and, on a skin switch, reloads every object in place
// from the new archive. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/toolkit/SkinArchive.h"
#include "app/toolkit/SkinImage.h"
#include "app/toolkit/Style.h"
#include "platform/gfx/gdi.h"

class CRescManager {
 public:
  struct EntryRecord {
    int index = 0;
    uint64_t size = 0;
    std::unique_ptr<IRescObject> object;
    int uses = 0;
    // False for a name the current archive no longer has: its loaded object stays (windows
    // still point at it) but nothing new is loaded from it.
    bool available = true;
  };

  ~CRescManager();
  // The manager, created on first use by OpenSkin; nullptr before and after CloseSkin.
  static CRescManager* Instance();

  bool Open(std::unique_ptr<CSkinArchive> archive);
  bool Switch(std::unique_ptr<CSkinArchive> archive);

  Image* GetImage(const std::string& name);
  Style* GetStyle(const std::string& name);
  platform::HFONT GetFont(const std::string& name) const;
  platform::HFONT DefaultFont() const { return m_hDefaultFont; }
  // The entry's bytes followed by a zero byte, valid until the next call; nullptr when the
  // entry is missing or damaged.
  const char* GetEntryData(const std::string& name, size_t* size);
  void ReleaseEntryData();
  // Reads a `Fonts` element (rapidxml) into the font table.
  void LoadFontTable(const void* fonts_node);
  // One of the default styles by its entry name ("checkbox", "edit", ...), nullptr when absent.
  Style* DefaultStyle(const std::string& name) const;

  int EntryCount() const { return m_nEntryCount; }
  const EntryRecord* Entry(const std::string& name) const;

 private:
  friend void CloseSkin();
  friend bool OpenSkinArchive(std::unique_ptr<CSkinArchive>);
  void FetchDefaultStyles();
  // Makes the archive current; records of names it lacks lose their index.
  void Adopt(std::unique_ptr<CSkinArchive> archive);
  // Reloads every object in use from the current archive.
  void ReloadObjects();
  bool Extract(const EntryRecord& entry, std::vector<uint8_t>* out);
  template <class T, class Make>
  T* Lookup(const std::string& name, Make make);

  platform::HFONT m_hDefaultFont = nullptr;
  std::map<std::string, platform::HFONT> m_mapFonts;
  std::unique_ptr<CSkinArchive> m_pArchive;
  int m_nEntryCount = 0;
  std::unordered_map<std::string, EntryRecord> m_mapEntries;
  std::vector<uint8_t> m_vecScratch;
  std::map<std::string, Style*> m_mapDefaultStyles;
};

// The default styles fetched after every open or switch, used by controls without a style.
extern const char* const kDefaultStyleNames[7];

// Opens the skin archive at `path`, creating the manager on first use. A file that cannot be
// opened leaves the manager without archive (every lookup gives none) and returns false.
bool OpenSkin(const std::string& path);
bool OpenSkinArchive(std::unique_ptr<CSkinArchive> archive);
// Makes another archive current and reloads every loaded object from it; refused (false, the
// current skin stays) when it cannot be opened or has another number of entries.
bool SwitchSkin(const std::string& path);
bool SwitchSkinArchive(std::unique_ptr<CSkinArchive> archive);
// Destroys every loaded object, closes the archive and frees the manager.
void CloseSkin();

Image* GetImage(const char* name);
Style* GetStyle(const char* name);
platform::HFONT GetFont(const char* name);
platform::HFONT GetDefaultFont();
const char* GetEntryData(const char* name, size_t* size);
