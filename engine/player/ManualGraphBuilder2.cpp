/*
 * Builds a playback graph from an XML rule file. LoadXml sorts rule entries into source, splitter
 * and decoder lists. BuildGraph picks a source filter by probing the file's bytes, then a decoder
 * per stream by matching pin media types, and connects the video and audio renderers. With no
 * source rule, a stock async reader plus a rule-chosen splitter is used; if manual building fails,
 * the graph is emptied and handed to RenderFile. Init must run before BuildGraph, and filters
 * created along the way stay in m_created until Clear releases them.
 */
#include "engine/player/ManualGraphBuilder2.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Common/LogWriter.h"
#include "engine/player/DShowUtils.h"
#include "platform/base/module.h"
#include "platform/com/combase.h"
#include "platform/graph/mediatype.h"

using namespace platform;

namespace {

// Longest attribute text Bounded keeps; longer names and locations are cut to this many chars.
constexpr std::size_t kMaxAttributeChars = 511;
// Rule files are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxRuleFileBytes = 4u * 1024 * 1024;

// Null when the attribute is absent, so callers can tell absent from empty.
const char* Attribute(RuleNode* node, const char* name) {
  rapidxml::xml_attribute<char>* a = node->first_attribute(name);
  return a ? a->value() : nullptr;
}

// Null becomes an empty string. A 600-char name comes back as its first 511 chars.
std::string Bounded(const char* text) {
  std::string s = text ? text : "";
  if (s.size() > kMaxAttributeChars) s.resize(kMaxAttributeChars);
  return s;
}

// The elements named `name` among `first` and the siblings after it.
template <class F>
void ForEachNamed(RuleNode* parent, const char* name, F f) {
  // f returning true ends the walk early.
  for (RuleNode* n = parent->first_node(name); n; n = n->next_sibling(name))
    if (f(n)) return;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // anything else counts as 0, as the rule files have always been read
}

std::vector<uint8_t> HexBytes(const std::string& text) {
  std::vector<uint8_t> out;
  // Each pair of digits becomes one byte, high nibble first. An odd trailing digit is dropped:
  // "A1F" gives one byte, 0xA1.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])));
  return out;
}

std::vector<std::string> SplitCommas(const char* value) {
  // Starts with one empty field, so "" gives one empty field and "a,,b" gives three with the
  // middle empty. Fields are not trimmed.
  std::vector<std::string> fields(1);
  for (const char* p = value; *p; ++p) {
    if (*p == ',') fields.emplace_back();
    else fields.back().push_back(*p);
  }
  return fields;
}

// stoll skips leading spaces and stops at the first non-digit, so "12abc" reads as 12. Non-numeric
// or out-of-range text throws and yields false.
bool ParseInt(const std::string& text, long long* out) {
  try {
    std::size_t used = 0;
    *out = std::stoll(text, &used, 10);
    return used > 0;
  } catch (...) {
    return false;
  }
}

// Byte-wise, ASCII case-insensitive equality. Lengths must match first.
bool EqualNoCase(const char* a, const std::string& b) {
  std::size_t n = std::strlen(a);
  if (n != b.size()) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The major and subtype GUID strings joined by a comma, the form matched against rule mediatype
// values.
std::string MediaTypeText(const AM_MEDIA_TYPE& mt) { return GuidToString(mt.majortype) + "," + GuidToString(mt.subtype); }

}  // namespace

// ---- CFileAnalysor ----

bool CFileAnalysor::CheckFileByte(const std::string& path, const char* value) {
  // value is a flat list of four-field groups: offset, byte count, hex mask (may be empty) and hex
  // value. For example, "0,2,FF00,1200" reads 2 bytes at offset 0 and masks the second to zero, so
  // it passes when the first byte is 0x12, whatever the second is.
  std::vector<std::string> f = SplitCommas(value ? value : "");
  // Any field count not a multiple of four is rejected before the file is opened.
  if (f.empty() || f.size() % 4 != 0) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CFileAnalysor::CheckFileByte(%s) Error\n", value);
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  // Taken once and used to resolve negative offsets.
  const long long size = file.tellg();
  for (std::size_t g = 0; g < f.size(); g += 4) {
    long long offset = 0, count = 0;
    // An unparsable offset falls back to 0 instead of failing the group.
    if (!ParseInt(f[g], &offset)) offset = 0;
    if (!ParseInt(f[g + 1], &count) || count < 1) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CFileAnalysor::CheckFileByte(%s) nCb < 1 Error\n", value);
      return false;
    }
    const std::string& mask = f[g + 2];
    const std::string& val = f[g + 3];
    // Mask and value need two hex digits per byte, so a count of 2 needs 4 digits.
    if (!mask.empty() && mask.size() != std::size_t(2 * count)) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CFileAnalysor::CheckFileByte(%s) mask size Error\n", value);
      return false;
    }
    if (val.size() != std::size_t(2 * count)) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CFileAnalysor::CheckFileByte(%s) val size Error\n", value);
      return false;
    }
    // A negative offset counts from the end: -4 on a 100-byte file reads at 96.
    long long at = offset >= 0 ? offset : size + offset;
    // An offset exactly at the end passes here, and the read below then fails.
    if (at < 0 || at > size) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CFileAnalysor::CheckFileByte(%s) SetFilePointerEx Error\n", value);
      return false;
    }
    std::vector<char> bytes(static_cast<std::size_t>(count));
    // Resets the eof/fail state left by the seek to the end or by an earlier group's read, so this
    // seek works.
    file.clear();
    file.seekg(at);
    if (!file.read(bytes.data(), std::streamsize(count))) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CFileAnalysor::CheckFileByte(%s) ReadFile Error\n", value);
      return false;
    }
    std::vector<uint8_t> m = HexBytes(mask), v = HexBytes(val);
    bool match = true;
    for (long long i = 0; i < count && match; ++i) {
      uint8_t b = uint8_t(bytes[std::size_t(i)]);
      // With an empty mask, every byte is compared as read.
      if (!m.empty()) b &= m[std::size_t(i)];
      match = b == v[std::size_t(i)];
    }
    // Groups are tried in order, and the first match returns true. A malformed group returns false
    // when it is reached.
    if (match) return true;
  }
  return false;
}

// Entries are tried in rule-file order, and within an entry its checkbyte tests in order. The
// first passing test loads that entry's filter.
IBaseFilter* CFileAnalysor::Analyse(CManualGraphBuilder2* builder, const std::string& path, std::string* name) {
  if (builder->Sources().empty()) return nullptr;
  // An unopenable file ends the search before any test runs.
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CFileAnalysor::Analyse(%s) ::CreateFileW Error\n", path.c_str());
    return nullptr;
  }
  for (RuleNode* entry : builder->Sources()) {
    IBaseFilter* found = nullptr;
    ForEachNamed(entry, "checkbyte", [&](RuleNode* test) {
      if (!CheckFileByte(path, test->value())) return false;
      found = builder->LoadRuleFilter(entry, name);
      return true;  // the entry's first passing test decides for the entry
    });
    // If the passing entry's filter fails to load, found stays null and later entries are still
    // tried.
    if (found) return found;
  }
  return nullptr;
}

// ---- CManualGraphBuilder2 ----

CManualGraphBuilder2::CManualGraphBuilder2() : m_doc(new rapidxml::xml_document<char>) {}

// Created filters are released by Clear before the DLL managers free their modules. The rule
// pointers are dropped before the document holding them is deleted.
CManualGraphBuilder2::~CManualGraphBuilder2() {
  Clear();
  UnloadXml();
  delete m_doc;
  m_modules.FreeAll();
  m_keptModuleManager.FreeAll();
}

// Always returns 1, even when the rule file fails to load. The builder is then marked initialised
// with empty rule lists, and later Init calls do nothing.
int CManualGraphBuilder2::Init(const char* path) {
  if (m_initialised) return 1;
  UnloadXml();
  int ok = LoadXml(path);
  LOG_WRITE(LOG_LEVEL_SAY, ok ? "CManualGraphBuilder2::Init(%s) LoadXml OK\n" : "CManualGraphBuilder2::Init(%s) LoadXml FAIL\n",
            path ? path : "");
  m_initialised = true;
  return 1;
}

int CManualGraphBuilder2::LoadXml(const char* path) {
  if (!path) return 0;
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxRuleFileBytes) return 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  // One extra zero byte terminates the buffer, because rapidxml parses a zero-terminated string in
  // place. The rule nodes point into m_text, so it must outlive them.
  m_text.assign(std::size_t(size) + 1, 0);
  if (!in.read(m_text.data(), std::streamsize(size))) {
    m_text.clear();
    return 0;
  }
  char* text = m_text.data();
  // When the file starts with this three-byte prefix, the prefix is skipped so parsing begins at
  // the XML.
  if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
  try {
    m_doc->parse<0>(text);
  } catch (const rapidxml::parse_error&) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::LoadXml(%s) m_xmlDoc.parse error\n", path);
    UnloadXml();
    return 0;
  }
  RuleNode* list = m_doc->first_node("list");
  if (!list) {
    UnloadXml();
    return 0;
  }
  RuleNode* first = list->first_node("filter");
  // Walks every sibling after the first filter element, whatever its name. Non-elements and
  // elements without attributes are skipped.
  for (RuleNode* e = first; e; e = e->next_sibling()) {
    if (e->type() != rapidxml::node_element || !e->last_attribute()) continue;
    // The kind comes from the element's last attribute, whatever its name: 1 means source, 2
    // splitter, 3 decoder. Any other value leaves the entry unused.
    const char* kind = e->last_attribute()->value();
    if (std::strcmp(kind, "1") == 0) m_sources.push_back(e);
    else if (std::strcmp(kind, "2") == 0) m_splitters.push_back(e);
    else if (std::strcmp(kind, "3") == 0) m_decoders.push_back(e);
  }
  return 1;
}

// The lists are cleared first because they point into the document and the buffer.
void CManualGraphBuilder2::UnloadXml() {
  m_sources.clear();
  m_splitters.clear();
  m_decoders.clear();
  m_doc->clear();
  m_text.clear();
  m_text.shrink_to_fit();
}

RuleNode* CManualGraphBuilder2::Rule(int kind, std::size_t index) const {
  // Any kind other than 1 or 2 reads the decoder list. An index past the end gives null.
  const std::vector<RuleNode*>& list = kind == 1 ? m_sources : kind == 2 ? m_splitters : m_decoders;
  return index < list.size() ? list[index] : nullptr;
}

std::string CManualGraphBuilder2::RuleName(int kind, std::size_t index) const {
  RuleNode* rule = Rule(kind, index);
  return rule ? Bounded(Attribute(rule, "name")) : std::string();
}

IBaseFilter* CManualGraphBuilder2::LoadFilter(const char* clsidText, const char* modulePath) {
  CLSID clsid{};
  if (!clsidText || FAILED(CLSIDFromString(clsidText, &clsid))) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::LoadFilter CLSIDFromString(%s) Error\n", clsidText ? clsidText : "");
    return nullptr;
  }
  std::string mod = modulePath ? modulePath : "";
  // Modules named in m_keptModules load through m_keptModuleManager, which Clear does not free, so
  // they stay loaded across graphs. Others go through m_modules, which Clear frees.
  bool kept = std::find(m_keptModules.begin(), m_keptModules.end(), mod) != m_keptModules.end();
  CDyncDllManager& manager = kept ? m_keptModuleManager : m_modules;
  IClassFactory* factory = nullptr;
  IBaseFilter* filter = nullptr;
  // An empty module path skips the DLL route and falls through to CoCreateInstance.
  ModuleHandle module = mod.empty() ? ModuleHandle{} : manager.LoadDll(mod);
  auto getClassObject = module ? reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject")) : nullptr;
  // The module's own class factory is tried first. On any failure, creation falls back to the
  // registered class.
  if (!getClassObject || FAILED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory) {
    LOG_WRITE(LOG_LEVEL_SAY,
              "CManualGraphBuilder2::LoadFilter m_GraphDllManager.CallDllGetClassObject(%s, %s) Error, Try CoCreateInstance(%s)\n",
              clsidText, mod.c_str(), clsidText);
  } else {
    HRESULT hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    // The factory is released after its one use, whether or not creation succeeded.
    factory->Release();
    if (SUCCEEDED(hr) && filter) return filter;
    filter = nullptr;
    LOG_WRITE(LOG_LEVEL_SAY, "CManualGraphBuilder2::LoadFilter lpClassfactory->CreateInstance() Error, Try CoCreateInstance(%s)\n",
              clsidText);
  }
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
    return nullptr;
  return filter;
}

IBaseFilter* CManualGraphBuilder2::LoadRuleFilter(RuleNode* entry, std::string* name) {
  const char* location = Attribute(entry, "location");
  const char* filterName = Attribute(entry, "name");
  if (!location || !filterName) return nullptr;
  *name = Bounded(filterName);
  RuleNode* clsidNode = entry->first_node("clsid");
  if (!clsidNode) return nullptr;
  std::string clsid = clsidNode->value();
  CLSID parsed{};
  // Any clsid other than the wrapper's, including one that fails to parse, goes to LoadFilter with
  // location. An unparsable one is then logged and rejected there.
  if (FAILED(CLSIDFromString(clsid.c_str(), &parsed)) || parsed != CLSID_DMOWrapperFilter)
    return LoadFilter(clsid.c_str(), Bounded(location).c_str());
  // A media object behind the wrapper filter.
  RuleNode* data = entry->next_sibling("devicedata");
  // devicedata is looked for among the siblings after the entry, not its children, so the nearest
  // following one is used.
  if (!data) return nullptr;
  std::string text = data->value();
  // devicedata holds two GUIDs split at the first comma: the category, then the object's CLSID.
  // With no comma, both halves are the whole text.
  std::size_t comma = text.find(',');
  std::string first = comma == std::string::npos ? text : text.substr(0, comma);
  std::string second = comma == std::string::npos ? text : text.substr(comma + 1);
  CLSID category{}, dmo{};
  if (FAILED(CLSIDFromString(first.c_str(), &category)) || FAILED(CLSIDFromString(second.c_str(), &dmo))) return nullptr;
  IBaseFilter* wrapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&wrapper))))
    return nullptr;
  ComPtr<IDMOWrapperFilter> init;
  // The wrapper is usable only once it is initialised with the object. On failure its only
  // reference is released.
  if (FAILED(wrapper->QueryInterface(IID_IDMOWrapperFilter, init.ReceiveVoid())) || FAILED(init->Init(dmo, category))) {
    wrapper->Release();
    return nullptr;
  }
  return wrapper;
}

// The outer loop is the pin's offered types and the inner loop the rule entries. So an earlier pin
// type wins over rule order, and the first entry with a matching mediatype whose filter loads is
// returned.
IBaseFilter* CManualGraphBuilder2::FindFilterByMediaType(IPin* pin, const std::vector<RuleNode*>& list, std::string* name) {
  ComPtr<IEnumMediaTypes> types;
  if (!pin || FAILED(pin->EnumMediaTypes(types.Receive())) || !types) return nullptr;
  AM_MEDIA_TYPE* t = nullptr;
  while (types->Next(1, &t, nullptr) == S_OK) {
    std::string text = MediaTypeText(*t);
    // Deleted as soon as its text is taken, so no early return leaks it.
    DeleteMediaType(t);
    for (RuleNode* entry : list) {
      IBaseFilter* found = nullptr;
      ForEachNamed(entry, "mediatype", [&](RuleNode* m) {
        if (!EqualNoCase(m->value(), text)) return false;
        found = LoadRuleFilter(entry, name);
        return true;
      });
      if (found) return found;
    }
  }
  return nullptr;
}

// Every created filter is recorded, even one that later fails to load a file or join the graph, so
// Clear releases each reference made here.
void CManualGraphBuilder2::Remember(IBaseFilter* filter) { m_created.push_back(filter); }

IBaseFilter* CManualGraphBuilder2::CreateSourceFilter(const char* path) {
  std::string name;
  IBaseFilter* source = CFileAnalysor::Analyse(this, path, &name);
  if (!source) return nullptr;
  Remember(source);
  ComPtr<IFileSourceFilter> file;
  // The file is loaded into the source before the source joins the graph. On failure the filter
  // stays only in m_created until Clear.
  if (FAILED(source->QueryInterface(IID_IFileSourceFilter, file.ReceiveVoid())) || FAILED(file->Load(path, nullptr))) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::CreateSourceFilter %s SetFileName(%s) Error\n", name.c_str(), path);
    return nullptr;
  }
  if (FAILED(m_graph->AddFilter(source, name.c_str()))) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::CreateSourceFilter %s m_pIGB->AddFilter() Error\n", name.c_str());
    return nullptr;
  }
  LOG_WRITE(LOG_LEVEL_SAY, "CManualGraphBuilder2::CreateSourceFilter %s 加入Source：%s\n", name.c_str(), path);
  return source;
}

IBaseFilter* CManualGraphBuilder2::CreateDefaultSourceAndSpliter(const char* path) {
  IBaseFilter* reader = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&reader)))) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::CreateDefaultSourceAndSpliter CoCreateInstance CLSID_AsyncReader Error\n");
    return nullptr;
  }
  Remember(reader);
  ComPtr<IFileSourceFilter> file;
  if (FAILED(reader->QueryInterface(IID_IFileSourceFilter, file.ReceiveVoid())) || FAILED(file->Load(path, nullptr))) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::CreateDefaultSourceAndSpliter 默认FileSource SetFileName(%s) Error\n", path);
    return nullptr;
  }
  if (FAILED(m_graph->AddFilter(reader, "File Source (Async) Filter"))) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::CreateDefaultSourceAndSpliter 默认FileSource m_pIGB->AddFilter() Error\n");
    return nullptr;
  }
  // The reader's output is taken even when unconnected, because its offered types choose the
  // splitter.
  ComPtr<IPin> out = ComPtr<IPin>::Attach(UDShowUtils::GetOnePin(reader, PINDIR_OUTPUT, nullptr, false));
  if (!out) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::CreateDefaultSourceAndSpliter 默认FileSource UDShowUtils::GetOnePin Error\n");
    return nullptr;
  }
  std::string name;
  IBaseFilter* splitter = FindFilterByMediaType(out.Get(), m_splitters, &name);
  if (!splitter) {
    LOG_WRITE(LOG_LEVEL_SAY, "CManualGraphBuilder2::CreateDefaultSourceAndSpliterh 没找到Spliter可能是音频文件\n");
    // With no splitter rule, the reader itself is returned so its output is rendered directly.
    return reader;
  }
  Remember(splitter);
  // TryConnect runs only when AddFilter succeeded. A failed AddFilter is not logged here.
  if (SUCCEEDED(m_graph->AddFilter(splitter, name.c_str())) && !UDShowUtils::TryConnect(out.Get(), m_graph, splitter))
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::CreateDefaultSourceAndSpliter UDShowUtils::TryConnect(默认FileSource, %s) Error\n",
              name.c_str());
  // The streams come out of the splitter when it took the reader's output.
  ComPtr<IPin> splitterIn = ComPtr<IPin>::Attach(UDShowUtils::GetOnePin(splitter, PINDIR_INPUT, nullptr, true));
  // Otherwise the reader is returned, and the unconnected splitter stays in the graph.
  return splitterIn ? splitter : reader;
}

// A missing stream of the requested kind counts as success, so a file without video or without
// audio still builds.
bool CManualGraphBuilder2::RenderStream(IBaseFilter* source, bool video, IBaseFilter* renderer) {
  const char* fn = video ? "RenderVideoStream" : "RenderAudioStream";
  ComPtr<IPin> pin = ComPtr<IPin>::Attach(
      UDShowUtils::GetOnePin(source, PINDIR_OUTPUT, video ? &MEDIATYPE_Video : &MEDIATYPE_Audio, false));
  if (!pin) {
    if (video) LOG_WRITE(LOG_LEVEL_SAY, "CManualGraphBuilder2::RenderVideoStream UDShowUtils::GetOnePin 找不到MEDIATYPE_Video，可能为音频文件\n");
    else LOG_WRITE(LOG_LEVEL_SAY, "CManualGraphBuilder2::RenderAudioStream UDShowUtils::GetOnePin 找不到MEDIATYPE_Audio，可能没有音频\n");
    return true;
  }
  std::string name;
  IBaseFilter* decoder = FindFilterByMediaType(pin.Get(), m_decoders, &name);
  if (decoder) {
    Remember(decoder);
    if (SUCCEEDED(m_graph->AddFilter(decoder, name.c_str()))) {
      LOG_WRITE(LOG_LEVEL_SAY, "CManualGraphBuilder2::%s 加入解码器%s\n", fn, name.c_str());
      ComPtr<IPin> decoded = ComPtr<IPin>::Attach(UDShowUtils::GetOnePin(decoder, PINDIR_OUTPUT, nullptr, false));
      // pin moves to the decoder's output only when the decoder took the stream. Otherwise the
      // renderer is connected to the original pin, and Connect may add filters itself.
      if (decoded && UDShowUtils::TryConnect(pin.Get(), m_graph, decoder)) pin = decoded;
    }
  } else {
    LOG_WRITE(video ? LOG_LEVEL_SAY : LOG_LEVEL_ERROR, "CManualGraphBuilder2::%s 没有指定解码器，尝试智能连接\n", fn);
  }
  if (FAILED(m_graph->AddFilter(renderer, video ? "Sinkwell" : "DirectSound Renderer Filter"))) {
    LOG_WRITE(LOG_LEVEL_ERROR, video ? "CManualGraphBuilder2::RenderVideoStream VideoRender m_pIGB->AddFilter() Error\n"
                                     : "CManualGraphBuilder2::RenderAudioStream AudioRender m_pIGB->AddFilter() Error\n");
    return false;
  }
  if (!UDShowUtils::TryConnect(pin.Get(), m_graph, renderer)) {
    LOG_WRITE(LOG_LEVEL_ERROR, video ? "CManualGraphBuilder2::RenderVideoStream UDShowUtils::TryConnect(Decoder, VideoRender) Error\n"
                                     : "CManualGraphBuilder2::RenderAudioStream UDShowUtils::TryConnect(Decoder, AudioRender) Error\n");
    return false;
  }
  return true;
}

// The renderers join the graph first, since RenderFile tries filters already in the graph before
// adding its own.
bool CManualGraphBuilder2::AddRenderersAndRenderFile(const char* path, IBaseFilter* audioRenderer, IBaseFilter* videoRenderer) {
  if (FAILED(m_graph->AddFilter(audioRenderer, "pIAudioRender Filter"))) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::BuildGraph pIAudioRender m_pIGB->AddFilter() Error\n");
    return false;
  }
  if (FAILED(m_graph->AddFilter(videoRenderer, "pIVideoRender Filter"))) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::BuildGraph pIVideoRender m_pIGB->AddFilter() Error\n");
    return false;
  }
  if (FAILED(m_graph->RenderFile(path, nullptr))) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::BuildGraph pIGB->RenderFile(%s) Error\n", path);
    return false;
  }
  return true;
}


int CManualGraphBuilder2::BuildGraph(IGraphBuilder* graph, const char* path, IBaseFilter* audioChannel,
                                     IBaseFilter* audioRenderer, IBaseFilter* videoRenderer) {
  // The renderers and path are required, and audioChannel is optional.
  if (!m_initialised || !graph || !path || !audioRenderer || !videoRenderer) return 0;
  m_graph = graph;
  // m_graph is only lent for this call. The guard nulls it on every return, so helpers that use
  // m_graph work only inside BuildGraph.
  struct Reset {
    IGraphBuilder*& g;
    ~Reset() { g = nullptr; }
  } reset{m_graph};

  IBaseFilter* source = CreateSourceFilter(path);
  bool manual = true;
  if (source) {
    // A previous source's control interface is dropped first. m_sourceControl stays null if the
    // new source lacks the interface.
    if (m_sourceControl) m_sourceControl->Release();
    m_sourceControl = nullptr;
    source->QueryInterface(qmzsource::IID_IQMZSource, reinterpret_cast<void**>(&m_sourceControl));
  } else {
    LOG_WRITE(LOG_LEVEL_SAY, "CManualGraphBuilder2::BuildGraph %s 没有指定Source，尝试使用默认Source\n", path);
    source = CreateDefaultSourceAndSpliter(path);
    if (!source) {
      LOG_WRITE(LOG_LEVEL_SAY, "CManualGraphBuilder2::BuildGraph CreateDefaultSourceAndSpliter error, 尝试自动连接\n");
      // The failed default attempt may have left filters in the graph, so it is emptied before
      // RenderFile.
      UDShowUtils::RemoveAllFilters(graph);
      if (!AddRenderersAndRenderFile(path, audioRenderer, videoRenderer)) return 0;
      manual = false;
    }
  }
  if (manual) {
    // Audio is rendered only after video succeeds.
    bool ok = RenderStream(source, true, videoRenderer) && RenderStream(source, false, audioRenderer);
    // Nothing reached a renderer: the manual path found nothing to play here.
    if (ok && !UDShowUtils::AllPinsConnected(audioRenderer)) {
      ComPtr<IPin> vin = ComPtr<IPin>::Attach(UDShowUtils::GetOnePin(videoRenderer, PINDIR_INPUT, nullptr, true));
      ok = vin.Get() != nullptr;
    }
    if (!ok) {
      LOG_WRITE(LOG_LEVEL_SAY, "CManualGraphBuilder2::BuildGraph 手动链接失败，尝试自动链接\n");
      UDShowUtils::RemoveAllFilters(graph);
      if (!AddRenderersAndRenderFile(path, audioRenderer, videoRenderer)) return 0;
    }
  }
  // Runs after either build path, only when the audio renderer is fully connected and audioChannel
  // was given.
  if (UDShowUtils::AllPinsConnected(audioRenderer) && audioChannel) {
    if (FAILED(graph->AddFilter(audioChannel, "MusicTrans Filter"))) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::BuildGraph MusicTrans m_pIGB->AddFilter() Error\n");
      return 0;
    }
    if (!UDShowUtils::InsertTransFilter(audioChannel, audioRenderer, graph)) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder2::BuildGraph UDShowUtils::InsertTransFilter Error\n");
      return 0;
    }
  }
  return 1;
}

// Releases this builder's references to created filters and unloads the non-kept modules. Rule
// data and kept modules stay, so the builder can build again.
void CManualGraphBuilder2::Clear() {
  if (m_sourceControl) m_sourceControl->Release();
  m_sourceControl = nullptr;
  for (IBaseFilter* f : m_created) f->Release();
  m_created.clear();
  m_modules.FreeAll();
}
