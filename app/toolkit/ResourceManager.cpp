/*
 * Keeps one process-wide skin manager that maps archive entry names to records holding an index, a
 * size and a lazily created shared object with a use count. Opening adopts an archive and, after a
 * successful open, loads the font table from the "Window/font" entry. Switching first requires
 * that the new archive have as many entries as the current one, then rebuilds every used picture
 * and then every used style in place from the new bytes. Pointers handed out stay the same across
 * switches and live until CloseSkin destroys the manager. The free functions route through the
 * single slot and return null when no manager exists.
 */
#include "app/toolkit/ResourceManager.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstring>

#include "app/toolkit/SkinHash.h"
#include "app/toolkit/SkinStyles.h"

using namespace platform;

// Styles fetched by FetchDefaultStyles after each open or switch; a name the skin lacks is simply
// left out of the default map.
const char* const kDefaultStyleNames[7] = {"checkbox", "radiobutton", "edit", "combobox", "vscrollbar", "slider", "menu"};

namespace {
std::unique_ptr<CRescManager>& Slot() {
  // Function-local static: it is created on first use and holds the manager until CloseSkin resets
  // it.
  static std::unique_ptr<CRescManager> manager;
  return manager;
}

void AddEntries(std::unordered_map<std::string, CRescManager::EntryRecord>& map, const CSkinArchive& archive) {
  for (const CSkinArchive::Entry& e : archive.Entries()) {
    // operator[] keeps an existing record's object and use count and only refreshes its position;
    // when an archive repeats a name, the later entry's index wins.
    auto& rec = map[e.name];
    rec.index = e.index;
    rec.size = e.size;
    rec.available = true;
  }
}
}  // namespace

CRescManager* CRescManager::Instance() { return Slot().get(); }

CRescManager::~CRescManager() {
  // Styles point at pictures: they go first.
  for (auto& [name, rec] : m_mapEntries)
    if (dynamic_cast<Style*>(rec.object.get())) rec.object.reset();
  // Clearing the map destroys the remaining objects, which are pictures and other non-style
  // objects.
  m_mapEntries.clear();
  for (auto& [name, font] : m_mapFonts) DeleteObject(font);
  if (m_hDefaultFont) DeleteObject(m_hDefaultFont);
}

bool CRescManager::Open(std::unique_ptr<CSkinArchive> archive) {
  // Opening again replaces the archive as a switch does, without comparing entry counts: what was
  // loaded is reloaded from the new archive, and no record keeps an index of the old one.
  Adopt(std::move(archive));
  // A null archive counts 0 entries, so a later Switch compares against 0.
  m_nEntryCount = m_pArchive ? m_pArchive->EntryCount() : 0;
  ReloadObjects();
  FetchDefaultStyles();
  // With no archive, every record is marked unavailable and false is returned, but the manager
  // stays in the slot.
  return m_pArchive != nullptr;
}

void CRescManager::Adopt(std::unique_ptr<CSkinArchive> archive) {
  m_pArchive = std::move(archive);
  // Every name is first marked missing; the names the new archive has get their new index back.
  // Objects of missing names stay as they are, but no record keeps an index of the old archive.
  for (auto& [name, rec] : m_mapEntries) {
    rec.available = false;
    rec.index = -1;
    rec.size = 0;
  }
  if (m_pArchive) AddEntries(m_mapEntries, *m_pArchive);
}

bool CRescManager::Switch(std::unique_ptr<CSkinArchive> archive) {
  // Nothing changes when the check fails: the current archive, indexes and objects are kept. For
  // example, a skin with one entry more than the current one is refused.
  if (!archive || !archive->IsOpen() || !m_pArchive || archive->EntryCount() != m_nEntryCount) return false;
  Adopt(std::move(archive));
  ReloadObjects();
  FetchDefaultStyles();
  return true;
}

void CRescManager::ReloadObjects() {
  std::vector<uint8_t> bytes;
  // Pictures before styles: a style's reload looks its pictures up, which must be new by then.
  for (int pass = 0; pass < 2; ++pass) {
    for (auto& [name, rec] : m_mapEntries) {
      // Only objects that were created and requested at least once are rebuilt; unrequested ones
      // stay until a later lookup.
      if (!rec.available || !rec.object || rec.uses <= 0) continue;
      const bool is_style = dynamic_cast<Style*>(rec.object.get()) != nullptr;
      // Pass 0 takes non-styles, pass 1 takes styles.
      if (is_style != (pass == 1)) continue;
      if (Extract(rec, &bytes))
        rec.object->Reload(bytes.data(), bytes.size());
      else
        rec.object->Reload(nullptr, 0);  // damaged in the new skin: the object empties
    }
  }
}

bool CRescManager::Extract(const EntryRecord& entry, std::vector<uint8_t>* out) {
  // An index of -1 left by Adopt for a name the new archive lacks makes extraction fail before
  // reaching the archive.
  if (!m_pArchive || !entry.available || entry.index < 0) return false;
  return m_pArchive->Extract(entry.index, out);
}

const CRescManager::EntryRecord* CRescManager::Entry(const std::string& name) const {
  auto it = m_mapEntries.find(name);
  return it == m_mapEntries.end() ? nullptr : &it->second;
}

// The shared object of an entry: created from its bytes on first request by `make` (nullptr
// when the bytes make none), counted once per request when it is of the asked type.
template <class T, class Make>
T* CRescManager::Lookup(const std::string& name, Make make) {
  auto it = m_mapEntries.find(name);
  if (it == m_mapEntries.end()) return nullptr;
  EntryRecord& rec = it->second;
  if (!rec.object) {
    std::vector<uint8_t> bytes;
    if (!Extract(rec, &bytes)) return nullptr;
    rec.object = make(bytes);
    if (!rec.object) return nullptr;
  }
  // When a name was first created as another type, the cast fails, nullptr is returned and the use
  // count is not raised.
  auto* object = dynamic_cast<T*>(rec.object.get());
  if (object) ++rec.uses;
  return object;
}

Image* CRescManager::GetImage(const std::string& name) {
  return Lookup<Image>(name, [](const std::vector<uint8_t>& bytes) -> std::unique_ptr<IRescObject> {
    auto image = std::make_unique<Image>();
    if (!image->Reload(bytes.data(), bytes.size())) return nullptr;
    return image;
  });
}

Style* CRescManager::GetStyle(const std::string& name) {
  return Lookup<Style>(name, [](const std::vector<uint8_t>& bytes) -> std::unique_ptr<IRescObject> {
    return CreateStyleFromDocument(bytes.data(), bytes.size());
  });
}

HFONT CRescManager::GetFont(const std::string& name) const {
  auto it = m_mapFonts.find(name);
  return it == m_mapFonts.end() ? nullptr : it->second;
}

const char* CRescManager::GetEntryData(const std::string& name, size_t* size) {
  if (size) *size = 0;
  auto it = m_mapEntries.find(name);
  // The bytes go to a scratch buffer shared by every call, so a returned pointer is valid only
  // until the next GetEntryData or ReleaseEntryData.
  if (it == m_mapEntries.end() || !Extract(it->second, &m_vecScratch)) {
    m_vecScratch.clear();
    return nullptr;
  }
  if (size) *size = m_vecScratch.size();
  // The appended zero lets text entries be read as C strings; the reported size excludes it.
  m_vecScratch.push_back(0);
  return reinterpret_cast<const char*>(m_vecScratch.data());
}

// Swapping with an empty vector also frees the capacity, which clear would keep.
void CRescManager::ReleaseEntryData() { std::vector<uint8_t>().swap(m_vecScratch); }

void CRescManager::LoadFontTable(const void* fonts_node) {
  auto* fonts = static_cast<const rapidxml::xml_node<char>*>(fonts_node);
  if (!fonts) return;
  LOGFONT base{};
  GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof base, &base);
  for (auto* f = fonts->first_node(); f; f = f->next_sibling()) {
    // Only element nodes named Font are read; comments and other elements are skipped.
    if (f->type() != rapidxml::node_element || dxHash(f->name()) != dxHash("Font")) continue;
    LOGFONT lf = base;
    std::string name;
    for (auto* a = f->first_attribute(); a; a = a->next_attribute()) {
      const char* v = a->value();
      switch (dxHash(a->name())) {
        case dxHash("name"): name = v; break;
        case dxHash("face"): {
          // At most 31 characters, cut on a character boundary.
          std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
          size_t bytes = 0;
          int chars = 0;
          const size_t len = std::strlen(v);
          // Four-byte sequences count as two characters; the byte limit keeps room for the
          // terminator. A 40-character ASCII face keeps its first 31 characters.
          while (bytes < len && chars < LF_FACESIZE - 1) {
            size_t step = 1;
            const auto c = static_cast<unsigned char>(v[bytes]);
            if (c >= 0xF0) step = 4;
            else if (c >= 0xE0) step = 3;
            else if (c >= 0xC0) step = 2;
            // A sequence that would run past the string's end or the field is dropped whole, never
            // cut in the middle.
            if (bytes + step > len || bytes + step >= sizeof lf.lfFaceName) break;
            bytes += step;
            chars += step == 4 ? 2 : 1;
          }
          std::memcpy(lf.lfFaceName, v, bytes);
          break;
        }
        case dxHash("size"): {
          int size = 0;
          ParseSkinNumbers(v, &size, 1);
          // Negative heights select character height in GDI; size 12 gives -12, 900 gives -512,
          // and a negative size gives 0.
          lf.lfHeight = -std::clamp(size, 0, 512);
          break;
        }
        case dxHash("bold"): lf.lfWeight = std::strcmp(v, "true") == 0 ? FW_BOLD : FW_NORMAL; break;
        case dxHash("underline"): lf.lfUnderline = std::strcmp(v, "true") == 0 ? 1 : 0; break;
        default: break;
      }
    }
    // Fonts without a name are skipped even when the other attributes are valid.
    if (name.empty()) continue;
    // The first named font becomes the default font and is not stored under its name.
    if (!m_hDefaultFont) {
      m_hDefaultFont = CreateFontIndirect(&lf);
      continue;
    }
    // Because later calls keep existing names, reopening a skin leaves earlier fonts and the
    // default font in place.
    if (m_mapFonts.count(name)) continue;  // an existing name keeps its first font
    if (HFONT font = CreateFontIndirect(&lf)) m_mapFonts.emplace(name, font);
  }
}

void CRescManager::FetchDefaultStyles() {
  m_mapDefaultStyles.clear();
  for (const char* name : kDefaultStyleNames)
    if (Style* s = GetStyle(name)) m_mapDefaultStyles[name] = s;
}

Style* CRescManager::DefaultStyle(const std::string& name) const {
  auto it = m_mapDefaultStyles.find(name);
  return it == m_mapDefaultStyles.end() ? nullptr : it->second;
}

// ---- free functions ------------------------------------------------------------------------

bool OpenSkinArchive(std::unique_ptr<CSkinArchive> archive) {
  // The manager is created on the first open and reused by later opens.
  if (!Slot()) Slot().reset(new CRescManager);
  // An archive that failed to open is passed on as null, so Open clears indexes and returns false.
  if (archive && !archive->IsOpen()) archive.reset();
  const bool ok = Slot()->Open(std::move(archive));
  if (ok) {
    // The font table comes with the skin; windows need it before their first paint.
    size_t size = 0;
    if (const char* text = Slot()->GetEntryData("Window/font", &size)) {
      // The copy includes the terminator, since rapidxml parses and modifies its buffer in place.
      std::vector<char> copy(text, text + size + 1);
      rapidxml::xml_document<char> doc;
      try {
        doc.parse<0>(copy.data());
        auto* root = doc.first_node();
        if (root && dxHash(root->name()) == dxHash("Fonts")) Slot()->LoadFontTable(root);
      } catch (const rapidxml::parse_error&) {
      }
    }
    // Frees the scratch buffer whether or not the font entry existed.
    Slot()->ReleaseEntryData();
  }
  return ok;
}

bool OpenSkin(const std::string& path) {
  auto archive = std::make_unique<CSkinArchive>();
  // A failed open still reaches OpenSkinArchive as null, which discards the current archive's
  // indexes.
  if (!archive->Open(path)) archive.reset();
  return OpenSkinArchive(std::move(archive));
}

bool SwitchSkinArchive(std::unique_ptr<CSkinArchive> archive) {
  return Slot() && Slot()->Switch(std::move(archive));
}

bool SwitchSkin(const std::string& path) {
  auto archive = std::make_unique<CSkinArchive>();
  // Unlike OpenSkin, an unreadable path leaves the current skin untouched.
  if (!archive->Open(path)) return false;
  return SwitchSkinArchive(std::move(archive));
}

// Destroys the manager and every image, style and font it handed out; later lookups return null
// until a new open.
void CloseSkin() { Slot().reset(); }

Image* GetImage(const char* name) { return Slot() && name ? Slot()->GetImage(name) : nullptr; }
Style* GetStyle(const char* name) { return Slot() && name ? Slot()->GetStyle(name) : nullptr; }
HFONT GetFont(const char* name) { return Slot() && name ? Slot()->GetFont(name) : nullptr; }
HFONT GetDefaultFont() { return Slot() ? Slot()->DefaultFont() : nullptr; }
const char* GetEntryData(const char* name, size_t* size) {
  if (size) *size = 0;
  return Slot() && name ? Slot()->GetEntryData(name, size) : nullptr;
}
