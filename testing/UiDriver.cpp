/*
 * Reads the UI tree lines the program under test appends to a file, one JSON object per window
 * state, and drives the program through them. A small parser turns each line into a Json value,
 * ParseUiTreeLine copies it into a UiWindow with its elements, and UiDriver rereads the whole file
 * on each query, so the newest line for a title wins. WaitFor and WaitForControl poll that view
 * until a condition holds; Click, DoubleClick, Focus, Type and Key then send pointer and key
 * commands through Xdo, pausing through the injectable wait after each.
 */
#include "testing/UiDriver.h"

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <variant>

#include "testing/XDesktop.h"

namespace testing_support {

namespace {

// Just enough JSON for the tree lines: objects, arrays, strings, integers and booleans.
struct Json;
using JsonObject = std::map<std::string, Json>;
using JsonArray = std::vector<Json>;
// Arrays and objects sit behind shared_ptr, which lets the variant hold containers of its own type
// and keeps copies cheap; copies share the same container.
struct Json {
  std::variant<std::nullptr_t, bool, int64_t, std::string, std::shared_ptr<JsonArray>, std::shared_ptr<JsonObject>> v;
  // Null when this value is not an object or lacks the key.
  const Json* Get(const std::string& key) const {
    auto* o = std::get_if<std::shared_ptr<JsonObject>>(&v);
    if (!o) return nullptr;
    auto it = (*o)->find(key);
    return it == (*o)->end() ? nullptr : &it->second;
  }
  const JsonArray* Array() const {
    auto* a = std::get_if<std::shared_ptr<JsonArray>>(&v);
    return a ? a->get() : nullptr;
  }
};

class Parser {
 public:
  // Keeps a reference to the text, which must outlive the parser.
  explicit Parser(const std::string& s) : m_s(s) {}
  bool Parse(Json& out) {
    if (!Value(out, 0)) return false;
    Space();
    // All input must be used, apart from trailing whitespace, or the line is refused.
    return m_i == m_s.size();
  }
  std::string error;

 private:
  bool Fail(const char* what) {
    // The message carries the offset reached, for example "string expected at 12".
    error = std::string(what) + " at " + std::to_string(m_i);
    return false;
  }
  void Space() {
    while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\r' || m_s[m_i] == '\n')) ++m_i;
  }
  bool Literal(const char* word) {
    const std::string w = word;
    if (m_s.compare(m_i, w.size(), w) != 0) return Fail("bad literal");
    m_i += w.size();
    return true;
  }
  // Encodes a code point as one to four UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
  static void Utf8(uint32_t c, std::string& out) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) { out += static_cast<char>(0xC0 | (c >> 6)); out += static_cast<char>(0x80 | (c & 0x3F)); }
    else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bool String(std::string& out) {
    if (m_i >= m_s.size() || m_s[m_i] != '"') return Fail("string expected");
    ++m_i;
    while (m_i < m_s.size()) {
      const char c = m_s[m_i++];
      if (c == '"') return true;
      if (c != '\\') { out += c; continue; }
      if (m_i >= m_s.size()) break;
      const char e = m_s[m_i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (m_i + 4 > m_s.size()) return Fail("short escape");
          uint32_t c16 = std::stoul(m_s.substr(m_i, 4), nullptr, 16);
          m_i += 4;
          if (c16 >= 0xD800 && c16 < 0xDC00 && m_s.compare(m_i, 2, "\\u") == 0 && m_i + 6 <= m_s.size()) {
            const uint32_t low = std::stoul(m_s.substr(m_i + 2, 4), nullptr, 16);
            m_i += 6;
            c16 = 0x10000 + ((c16 - 0xD800) << 10) + (low - 0xDC00);
          }
          Utf8(c16, out);
          break;
        }
        default: out += e;
      }
    }
    return Fail("unterminated string");
  }
  bool Value(Json& out, int depth) {
    // Nesting beyond 32 levels fails rather than recursing further.
    if (depth > 32) return Fail("too deep");
    Space();
    if (m_i >= m_s.size()) return Fail("value expected");
    const char c = m_s[m_i];
    if (c == '{') {
      ++m_i;
      auto object = std::make_shared<JsonObject>();
      Space();
      if (m_i < m_s.size() && m_s[m_i] == '}') { ++m_i; out.v = object; return true; }
      while (true) {
        Space();
        std::string key;
        if (!String(key)) return false;
        Space();
        if (m_i >= m_s.size() || m_s[m_i++] != ':') return Fail("':' expected");
        // A repeated key writes into the same entry, so its last value is kept.
        if (!Value((*object)[key], depth + 1)) return false;
        Space();
        if (m_i < m_s.size() && m_s[m_i] == ',') { ++m_i; continue; }
        if (m_i < m_s.size() && m_s[m_i] == '}') { ++m_i; out.v = object; return true; }
        return Fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      ++m_i;
      auto array = std::make_shared<JsonArray>();
      Space();
      if (m_i < m_s.size() && m_s[m_i] == ']') { ++m_i; out.v = array; return true; }
      while (true) {
        array->emplace_back();
        if (!Value(array->back(), depth + 1)) return false;
        Space();
        if (m_i < m_s.size() && m_s[m_i] == ',') { ++m_i; continue; }
        if (m_i < m_s.size() && m_s[m_i] == ']') { ++m_i; out.v = array; return true; }
        return Fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      std::string s;
      if (!String(s)) return false;
      out.v = std::move(s);
      return true;
    }
    // The value is set before the spelling is checked; a bad spelling still fails the whole parse.
    if (c == 't') { out.v = true; return Literal("true"); }
    if (c == 'f') { out.v = false; return Literal("false"); }
    if (c == 'n') { out.v = nullptr; return Literal("null"); }
    size_t used = 0;
    try {
      // Only integers: stoll reads a prefix of at most 24 characters, so 1.5 leaves .5 behind and
      // the caller then fails on it; out-of-range or non-numeric text throws and becomes "number
      // expected".
      out.v = static_cast<int64_t>(std::stoll(m_s.substr(m_i, 24), &used));
    } catch (...) {
      return Fail("number expected");
    }
    m_i += used;
    return true;
  }
  const std::string& m_s;
  size_t m_i = 0;
};

// These read a field or fall back when it is missing or of another type: Int gives the fallback,
// Bool false, Str an empty string.
int64_t Int(const Json* j, int64_t fallback = 0) {
  auto* v = j ? std::get_if<int64_t>(&j->v) : nullptr;
  return v ? *v : fallback;
}
bool Bool(const Json* j) {
  auto* v = j ? std::get_if<bool>(&j->v) : nullptr;
  return v && *v;
}
std::string Str(const Json* j) {
  auto* v = j ? std::get_if<std::string>(&j->v) : nullptr;
  return v ? *v : std::string();
}
UiRect Rect(const Json* j) {
  UiRect r;
  const JsonArray* a = j ? j->Array() : nullptr;
  // Needs exactly four elements, read as left, top, right, bottom; any other shape leaves the rect
  // default-constructed.
  if (!a || a->size() != 4) return r;
  r.left = static_cast<int>(Int(&(*a)[0]));
  r.top = static_cast<int>(Int(&(*a)[1]));
  r.right = static_cast<int>(Int(&(*a)[2]));
  r.bottom = static_cast<int>(Int(&(*a)[3]));
  return r;
}

}  // namespace

const UiElement* UiWindow::Find(int id) const {
  for (const UiElement& e : elements)
    if (e.id == id) return &e;
  return nullptr;
}

const UiElement* UiWindow::FindText(const std::string& cls, const std::string& text) const {
  // Elements without text never match, even when the text searched for is empty.
  for (const UiElement& e : elements)
    if (e.cls == cls && e.text && *e.text == text) return &e;
  return nullptr;
}

std::optional<UiWindow> ParseUiTreeLine(const std::string& line, std::string* error) {
  Json root;
  Parser parser(line);
  if (!parser.Parse(root)) {
    if (error) *error = parser.error;
    return std::nullopt;
  }
  const Json* window = root.Get("window");
  const Json* elements = root.Get("elements");
  // Both keys are required; every other field falls back when absent.
  if (!window || !elements || !elements->Array()) {
    if (error) *error = "not a window's tree";
    return std::nullopt;
  }
  UiWindow w;
  w.seq = static_cast<uint64_t>(Int(root.Get("seq")));
  w.pid = static_cast<int>(Int(root.Get("pid")));
  w.reason = Str(root.Get("reason"));
  w.xid = static_cast<unsigned long>(Int(window->Get("xid")));
  w.cls = Str(window->Get("class"));
  w.title = Str(window->Get("title"));
  w.rect = Rect(window->Get("rect"));
  w.visible = Bool(window->Get("visible"));
  for (const Json& j : *elements->Array()) {
    UiElement e;
    e.id = static_cast<int>(Int(j.Get("id")));
    e.cls = Str(j.Get("class"));
    e.depth = static_cast<int>(Int(j.Get("depth")));
    // Optional fields are set whenever the key is present, even as null: a null text becomes an
    // empty string and a null checked becomes false.
    if (j.Get("text")) e.text = Str(j.Get("text"));
    e.rect = Rect(j.Get("rect"));
    e.visible = Bool(j.Get("visible"));
    e.enabled = Bool(j.Get("enabled"));
    e.focused = Bool(j.Get("focused"));
    if (j.Get("checked")) e.checked = Bool(j.Get("checked"));
    if (j.Get("selected")) e.selected = static_cast<int>(Int(j.Get("selected")));
    if (j.Get("value")) e.value = static_cast<int>(Int(j.Get("value")));
    if (j.Get("count")) e.count = static_cast<int>(Int(j.Get("count")));
    w.elements.push_back(std::move(e));
  }
  return w;
}

UiDriver::UiDriver(std::string file, Wait wait) : m_file(std::move(file)), m_wait(std::move(wait)) {
  // Without a wait function the driver sleeps; a test can pass its own, for example one that pumps
  // messages while time passes.
  if (!m_wait) m_wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

std::vector<UiWindow> UiDriver::ReadAll() const {
  std::vector<UiWindow> out;
  std::ifstream in(m_file);
  std::string line;
  // Lines that do not parse are skipped without notice.
  while (std::getline(in, line))
    if (auto w = ParseUiTreeLine(line)) out.push_back(std::move(*w));
  return out;
}

std::optional<UiWindow> UiDriver::Latest(const std::string& title) const {
  std::optional<UiWindow> latest;
  // Lines are appended as windows change: the last one of the title is the newest.
  for (UiWindow& w : ReadAll())
    if (w.title == title) latest = std::move(w);
  return latest;
}

std::optional<UiWindow> UiDriver::WaitFor(const std::string& title, const std::function<bool(const UiWindow&)>& ready,
                                          int timeout_ms, uint64_t after_seq) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // after_seq lets a caller ignore trees written before its last action, as only a line with a
    // larger seq counts. The check runs before the deadline is looked at, so a timeout of 0 still
    // looks once.
    std::optional<UiWindow> w = Latest(title);
    if (w && w->seq > after_seq && ready(*w)) return w;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    // Polls every 20 ms through the wait function, rereading the whole file each time.
    m_wait(20);
  }
}

std::optional<UiElement> UiDriver::WaitForControl(const std::string& title, int id, int timeout_ms) const {
  auto w = WaitFor(
      title,
      [id](const UiWindow& w) {
        const UiElement* e = w.Find(id);
        // A control counts as ready only when its window and itself are visible, it is enabled and
        // its rect is not empty, so a click can land on it.
        return w.visible && e && e->visible && e->enabled && e->rect.Width() > 0 && e->rect.Height() > 0;
      },
      timeout_ms);
  if (!w) return std::nullopt;
  // Find cannot fail here, as the predicate already found the id in this same window.
  return *w->Find(id);
}

bool UiDriver::Click(const std::string& title, int id, int button) const {
  auto e = WaitForControl(title, id);
  if (!e) return false;
  // The pointer goes to rect.CenterX(), rect.CenterY() of the control, and 30 ms pauses separate
  // the move, the click and what follows.
  if (!Xdo({"mousemove", std::to_string(e->rect.CenterX()), std::to_string(e->rect.CenterY())})) return false;
  m_wait(30);
  const bool ok = Xdo({"click", std::to_string(button)});
  m_wait(30);
  return ok;
}

bool UiDriver::DoubleClick(const std::string& title, int id) const {
  auto e = WaitForControl(title, id);
  if (!e) return false;
  if (!Xdo({"mousemove", std::to_string(e->rect.CenterX()), std::to_string(e->rect.CenterY())})) return false;
  m_wait(30);
  // Two clicks of button 1, 80 ms apart, whatever button Click would take.
  const bool ok = Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
  m_wait(30);
  return ok;
}

bool UiDriver::Focus(const std::string& title) const {
  // Waits for a visible window with a non-zero X window id, then focuses it by that id.
  auto w = WaitFor(title, [](const UiWindow& t) { return t.visible && t.xid != 0; });
  if (!w) return false;
  const bool ok = Xdo({"windowfocus", std::to_string(w->xid)});
  m_wait(50);
  return ok;
}

bool UiDriver::Type(const std::string& text) const {
  // 20 ms between keystrokes, then the usual 30 ms pause.
  const bool ok = Xdo({"type", "--delay", "20", text});
  m_wait(30);
  return ok;
}

bool UiDriver::Key(const std::string& keys) const {
  const bool ok = Xdo({"key", keys});
  m_wait(30);
  return ok;
}

std::optional<UiElement> UiDriver::Read(const std::string& title, int id) const {
  // No waiting: reads the newest tree for the title as it stands, and returns nothing if the title
  // or the id is not there.
  auto w = Latest(title);
  if (!w) return std::nullopt;
  const UiElement* e = w->Find(id);
  if (!e) return std::nullopt;
  return *e;
}

}  // namespace testing_support
