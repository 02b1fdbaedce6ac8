/*
 * Fetches config.xml through the download library, parses it within size, depth and keyword
 * limits, and hands the result to the UI thread, which merges it into AppSettings and runs the
 * version check. A State shared by shared_ptr holds the result, the file path and the window to
 * notify. The library gets a heap StateRef as its context. The completion callback, Cancel or a
 * failed Start frees it, and contextFreed records under the lock that it was freed. Start,
 * TakeResult and Cancel run on the UI thread; OnConfigFile runs on the library's thread.
 */
#include "app/lumaview/ConfigFile.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdlib>
#include <mutex>

#include "Common/LogWriter.h"
#include "outside/fetchery/Fetchery.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/win/message.h"

namespace lumaview {
namespace {

// The parser descends once per nesting level; refuse deep documents before it sees them.
bool NestingWithin(std::string_view text, int limit) {
  int depth = 0;
  // i + 1 < size keeps text[i + 1] in range; a trailing '<' is left to the parser.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '<') continue;
    char next = text[i + 1];
    if (next == '/') {
      --depth;
    } else if (next != '?' && next != '!') {
      std::size_t close = text.find('>', i);
      if (close == std::string_view::npos) return true;  // the parser reports it
      // A self-closing tag ending "/>" adds no level. With limit 32, the 33rd open tag nested
      // inside the others returns false.
      if (text[close - 1] != '/' && ++depth > limit) return false;
      i = close;
    }
  }
  return true;
}

std::string NodeText(const rapidxml::xml_node<>* node) { return std::string(node->value(), node->value_size()); }

// Logs why a downloaded file was rejected, for the callback that cannot report it otherwise.
bool ReadCallback(ConfigXml& out, const std::string& path) {
  std::string error;
  if (ReadConfigXml(path, out, &error)) return true;
  LOG_WRITE(LOG_LEVEL_ERROR, "config.xml ignored: %s\n", error.c_str());
  return false;
}

}  // namespace

bool ParseConfigXml(std::string_view text, ConfigXml& out, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (text.size() > kMaxConfigBytes) return fail(platform::Format("larger than %zu bytes", kMaxConfigBytes));
  if (!NestingWithin(text, kMaxConfigDepth)) return fail("nested too deeply");
  // rapidxml parses in place into a writable, zero-terminated buffer, so the text is copied and
  // '\0' appended.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  rapidxml::xml_document<> doc;
  try {
    doc.parse<rapidxml::parse_default>(buffer.data());
  } catch (const rapidxml::parse_error& e) {
    return fail(platform::Format("not XML: %s", e.what()));
  }
  const rapidxml::xml_node<>* root = doc.first_node();
  if (!root || std::string_view(root->name(), root->name_size()) != "config") return fail("the root is not config");

  // Fields are filled in a local first, so out is replaced only on success.
  ConfigXml parsed;
  if (const rapidxml::xml_node<>* exclude = root->first_node("exclude")) {
    for (std::string& keyword : SplitKeywords(NodeText(exclude))) {
      // An over-long keyword is skipped, not cut. The break comes when 32 are already kept, before
      // a 33rd would be added.
      if (keyword.size() > kMaxKeywordBytes) continue;
      if (parsed.excluded.size() == kMaxConfigKeywords) break;
      parsed.excluded.push_back(std::move(keyword));
    }
  }
  if (const rapidxml::xml_node<>* update = root->first_node("update")) {
    // Even an empty update element sets hasUpdate, so ApplyConfig then overwrites updateInfo with
    // empty text.
    parsed.hasUpdate = true;
    parsed.updateInfo = NodeText(update);
  }
  out = std::move(parsed);
  return true;
}

bool ReadConfigXml(const std::string& path, ConfigXml& out, std::string* error) {
  std::string bytes;
  if (!platform::ReadFileBytes(path, bytes)) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  return ParseConfigXml(bytes, out, error);
}

void ApplyConfig(AppSettings& settings, const ConfigXml& config) {
  for (const std::string& keyword : config.excluded) {
    bool listed = false;
    // Keywords appended earlier in this loop are in the list too, so a duplicate inside the file
    // is added once.
    for (const std::string& have : settings.excluded) listed = listed || platform::EqualsNoCase(have, keyword);
    if (!listed) settings.excluded.push_back(keyword);
  }
  if (config.hasUpdate) settings.updateInfo = config.updateInfo;
}

std::string ConfigServiceAddress() {
  // An empty variable falls through to the registry.
  if (const char* env = std::getenv("SUITE_CONFIG_SERVICE"); env && *env) return env;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, kRegistryKey, 0, platform::KEY_READ, &key) !=
      platform::ERROR_SUCCESS)
    return {};
  std::string address;
  if (platform::RegQueryStringValue(key, "ConfigService", &address) != platform::ERROR_SUCCESS) address.clear();
  platform::RegCloseKey(key);
  return address;
}

bool RunVersionCheck(const AppSettings& settings, const std::string& programPath) {
  // An empty update text skips loading the library.
  if (settings.updateInfo.empty()) return false;
  // By plain name, as the program's own libraries are found; the program folder is asked
  // directly when the loader's search does not reach it (a sanitizer's loader hook hides the
  // platform library's run path).
  platform::ModuleHandle module = platform::LoadLibrary("Verscout.dll");
  if (!module && !settings.programDir.empty()) module = platform::LoadLibrary(settings.programDir + "Verscout.dll");
  if (!module) return false;
  using CheckFn = int (*)(const char*, const char*, const char*);
  auto check = reinterpret_cast<CheckFn>(platform::GetProcAddress(module, "CheckNewestVersion"));
  if (!check) return false;
  // check's return value is ignored; true means only that it was called.
  check(settings.updateInfo.c_str(), programPath.c_str(), settings.programDir.c_str());
  return true;
}

// ---- the download ----

struct CConfigDownload::State {
  // lock guards the two fields both threads write. path, hwnd and message are set by Start before
  // the task exists and are only read afterwards.
  std::mutex lock;
  std::optional<ConfigXml> result;  // guarded by lock
  bool contextFreed = false;        // guarded by lock
  std::string path;
  platform::HWND hwnd = nullptr;
  platform::UINT message = 0;
};

namespace {

using StateRef = std::shared_ptr<CConfigDownload::State>;

void OnConfigFile(int status, int, int64_t, int64_t, void* context) {
  // Progress reports are ignored; only a final status parses and frees the context.
  if (status != FETCHERY_COMPLETE && status != FETCHERY_FAILED) return;
  auto* ref = static_cast<StateRef*>(context);
  // The copy keeps State alive after ref is deleted below, even if the CConfigDownload is gone.
  StateRef state = *ref;
  ConfigXml parsed;
  bool ok = status == FETCHERY_COMPLETE && ReadCallback(parsed, state->path);
  {
    std::lock_guard<std::mutex> guard(state->lock);
    if (ok) state->result = std::move(parsed);
    state->contextFreed = true;
    // The delete happens under the lock that Cancel checks contextFreed under, so only one side
    // deletes ref.
    delete ref;
  }
  // Posted outside the lock and only for a parsed file; a failed download sends nothing.
  if (ok) platform::PostMessage(state->hwnd, state->message, 0, 0);
}

}  // namespace

CConfigDownload::CConfigDownload() : m_state(std::make_shared<State>()) {}

CConfigDownload::~CConfigDownload() { Cancel(); }

bool CConfigDownload::Start(const std::string& service, const std::string& dataDir, platform::HWND hwnd,
                            platform::UINT message) {
  Cancel();
  if (service.empty() || dataDir.empty()) return false;
  // A new State per start drops any result not taken from an earlier download.
  m_state = std::make_shared<State>();
  m_state->path = dataDir + "config.xml";
  m_state->hwnd = hwnd;
  m_state->message = message;
  std::string url = service;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += kConfigPath;
  // This reference, held only by the library, keeps State alive until the callback or Cancel
  // deletes it.
  auto* ref = new StateRef(m_state);
  m_context = ref;
  m_task = FetcheryAddDlTask(url.c_str(), m_state->path.c_str(), 0, ref, OnConfigFile, 0);
  if (m_task == 0) {
    // With task 0, Cancel returns early, so the context is freed here.
    delete ref;
    m_context = nullptr;
    m_state->contextFreed = true;
    LOG_WRITE(LOG_LEVEL_ERROR, "config.xml: cannot start the download of %s\n", url.c_str());
    return false;
  }
  return true;
}

std::optional<ConfigXml> CConfigDownload::TakeResult() {
  std::lock_guard<std::mutex> guard(m_state->lock);
  std::optional<ConfigXml> out = std::move(m_state->result);
  // reset makes a second call return nullopt, so each result is handed out once.
  m_state->result.reset();
  return out;
}

void CConfigDownload::Cancel() {
  if (m_task == 0) return;
  FetcheryCancelTask(m_task);  // no callback runs after this returns
  m_task = 0;
  std::lock_guard<std::mutex> guard(m_state->lock);
  // The callback may already have freed the context; contextFreed decides.
  if (!m_state->contextFreed) {
    delete static_cast<StateRef*>(m_context);
    m_state->contextFreed = true;
  }
  m_context = nullptr;
}

bool OnConfigDownloaded(AppSettings& settings, CConfigDownload& download, const std::string& programPath) {
  std::optional<ConfigXml> result = download.TakeResult();
  if (!result) return false;
  ApplyConfig(settings, *result);
  // The version check's outcome does not change the return value.
  RunVersionCheck(settings, programPath);
  return true;
}

}  // namespace lumaview
