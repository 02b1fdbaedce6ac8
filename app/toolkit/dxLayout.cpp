#include "app/toolkit/dxLayout.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/dxPanel.h"
#include "app/toolkit/dxTabControl.h"
#include "app/toolkit/dxWindow.h"

using namespace platform;
using XmlNode = rapidxml::xml_node<char>;

namespace {

// Each tag here first maps to a dxStyledControl that holds its own hash; dxRegisterControlClasses
// runs afterwards and may replace any of these entries.
const char* const kControlTags[] = {"Button",   "ImageButton", "IconButton", "CloButton", "SysButton",  "ToggleButton",
                                    "ToggleIconButton", "ColorButton", "CheckBox", "RadioButton", "Label", "Image",
                                    "Separator", "Edit",       "ComboBox",   "ScrollBar", "Slider",     "TabControl",
                                    "TabItem",  "Browser"};

std::map<uint32_t, std::function<dxElement*()>>& Classes() {
  static std::map<uint32_t, std::function<dxElement*()>> classes = [] {
    std::map<uint32_t, std::function<dxElement*()>> m;
    m[dxHash("StackPanel")] = [] { return new dxStackPanel; };
    m[dxHash("DockPanel")] = [] { return new dxDockPanel; };
    m[dxHash("UniformGrid")] = [] { return new dxUniformGrid; };
    m[dxHash("Canvas")] = [] { return new dxCanvas; };
    for (const char* tag : kControlTags) {
      const uint32_t h = dxHash(tag);
      m[h] = [h] { return new dxStyledControl(h); };
    }
    dxRegisterControlClasses(m);
    return m;
  }();
  return classes;
}

// The style a control of this tag uses when its layout names none.
const char* DefaultStyleFor(uint32_t tag) {
  // Tags not listed get no default style and are drawn only through a style the layout names.
  switch (tag) {
    case dxHash("CheckBox"): return "checkbox";
    case dxHash("RadioButton"): return "radiobutton";
    case dxHash("Edit"): return "edit";
    case dxHash("ComboBox"): return "combobox";
    case dxHash("ScrollBar"): return "vscrollbar";
    case dxHash("Slider"): return "slider";
    default: return nullptr;
  }
}

bool IsElement(const XmlNode* n) { return n && n->type() == rapidxml::node_element; }

// An element is dropped when any attribute whose name hashes to either discard key has exactly the
// value "1"; any other value keeps it.
bool Discarded(const XmlNode* n) {
  for (auto* a = n->first_attribute(); a; a = a->next_attribute())
    if ((dxHash(a->name()) == kDiscardAttributeHash || dxHash(a->name()) == dxHash("discard")) &&
        std::strcmp(a->value(), "1") == 0)
      return true;
  return false;
}

// Whether an element of this document is built (and so takes a place in the window's list).
bool Builds(const XmlNode* n) { return IsElement(n) && Classes().count(dxHash(n->name())) && !Discarded(n); }

// Reads the first number of the value; n starts at 0, so that is the result when nothing is read
// into it.
int Number(const char* v) {
  int n = 0;
  ParseSkinNumbers(v, &n, 1);
  return n;
}

// Example: "-5" gives 0 and "40000" gives 32767.
int Size(const char* v) { return std::clamp(Number(v), 0, 32767); }  // negative sizes mean nothing

void ApplyElementAttribute(dxElement* e, uint32_t h, const char* v) {
  switch (h) {
    case dxHash("id"):
      // A non-zero id is kept, so a later id attribute, such as one met when a document is
      // reapplied, is ignored.
      if (e->m_nId == 0) e->m_nId = Number(v);
      return;
    // x and y write the left and top margins, the same slots that margin and anchor fill; the last
    // of these attributes wins.
    case dxHash("x"): e->m_margin[0] = Number(v); return;
    case dxHash("y"): e->m_margin[1] = Number(v); return;
    case dxHash("margin"): {
      // One value is masked to its low byte and used for all four sides: "300" gives 44 and "-1"
      // gives 255.
      const int m = Number(v) & 0xFF;
      for (int& side : e->m_margin) side = m;
      return;
    }
    // anchor reads up to four numbers into the left, top, right and bottom margins.
    case dxHash("anchor"): ParseSkinNumbers(v, e->m_margin, 4); return;
    case dxHash("width"): e->m_nWidth = Size(v); return;
    case dxHash("height"): e->m_nHeight = Size(v); return;
    case dxHash("padding"): ParseSkinBytes(v, e->m_padding); return;
    // An unknown word clears the horizontal alignment bits instead of keeping the previous
    // alignment.
    case dxHash("horizontalAlign"): {
      const uint32_t bit = !std::strcmp(v, "left") ? DXL_LEFT : !std::strcmp(v, "center") ? DXL_HCENTER
                         : !std::strcmp(v, "right") ? DXL_RIGHT : 0;
      e->m_dwLayout = (e->m_dwLayout & ~DXL_HMASK) | bit;
      return;
    }
    case dxHash("verticalAlign"): {
      const uint32_t bit = !std::strcmp(v, "top") ? DXL_TOP : !std::strcmp(v, "center") ? DXL_VCENTER
                         : !std::strcmp(v, "bottom") ? DXL_BOTTOM : 0;
      e->m_dwLayout = (e->m_dwLayout & ~DXL_VMASK) | bit;
      return;
    }
    case dxHash("dock"): {
      const uint32_t bit = !std::strcmp(v, "left") ? DXL_DOCK_LEFT : !std::strcmp(v, "top") ? DXL_DOCK_TOP
                         : !std::strcmp(v, "right") ? DXL_DOCK_RIGHT : !std::strcmp(v, "bottom") ? DXL_DOCK_BOTTOM : 0;
      // Dock sides share the alignment bits, so dock clears both alignment masks; dock and an
      // align attribute on one element overwrite each other in attribute order.
      e->m_dwLayout = (e->m_dwLayout & ~(DXL_HMASK | DXL_VMASK)) | bit;
      return;
    }
    // The first tooltip and the first style an element gets are kept; later values are ignored.
    case dxHash("tooltip"):
      if (e->m_strTooltip.empty()) e->m_strTooltip = v;
      return;
    case dxHash("style"):
      if (!e->m_pStyle) e->m_pStyle = GetStyle(v);
      return;
    case dxHash("visible"):
      // visible only clears its bit and group only sets its bit; any other value leaves the flag
      // as it was.
      if (!std::strcmp(v, "0")) e->m_dwLayout &= ~DXL_VISIBLE;
      return;
    case dxHash("group"):
      if (!std::strcmp(v, "1")) e->m_dwLayout |= DXL_GROUP;
      return;
    // Every other attribute name goes to the element's class.
    default: e->OnAttribute(h, v); return;
  }
}

void ApplyElementAttributes(dxElement* e, const XmlNode* n) {
  for (auto* a = n->first_attribute(); a; a = a->next_attribute()) ApplyElementAttribute(e, dxHash(a->name()), a->value());
  // The default style is looked up after all attributes, so an explicit style attribute wins. It
  // is chosen by the tag through DefaultStyleFor, not by the element's DefaultStyleName.
  if (!e->m_pStyle)
    if (const char* name = DefaultStyleFor(dxHash(n->name())))
      if (CRescManager* m = CRescManager::Instance()) e->m_pStyle = m->DefaultStyle(name);
}

// TabControl and TabItem are containers for the walk although they are not panels; Attach handles
// each of them apart.
bool IsContainer(const XmlNode* n) {
  switch (dxHash(n->name())) {
    case dxHash("StackPanel"): case dxHash("DockPanel"): case dxHash("UniformGrid"): case dxHash("Canvas"): return true;
    case dxHash("TabControl"): case dxHash("TabItem"): return true;
    default: return false;
  }
}

// How many child elements a container takes: a tab takes its first as its page.
size_t ChildLimit(const XmlNode* n) { return dxHash(n->name()) == dxHash("TabItem") ? 1 : SIZE_MAX; }

// Whether a container takes a child element of this tag (a tab control holds only tabs).
bool Takes(const XmlNode* parent, const XmlNode* child) {
  // Every parent except a tab control takes a child of any tag.
  return dxHash(parent->name()) != dxHash("TabControl") || dxHash(child->name()) == dxHash("TabItem");
}

// Attaches a built child to its container.
bool Attach(dxElement* parent, dxElement* child) {
  // Panels take any child, a tab control takes only tab items, and a tab item takes its page
  // through SetPage, whose answer is passed back.
  if (auto* panel = dynamic_cast<dxPanel*>(parent)) {
    panel->AddChild(child);
    return true;
  }
  if (auto* tabs = dynamic_cast<dxTabControl*>(parent)) {
    auto* tab = dynamic_cast<dxTabItem*>(child);
    if (!tab) return false;
    tabs->AddTab(tab);
    return true;
  }
  if (auto* tab = dynamic_cast<dxTabItem*>(parent)) return tab->SetPage(child);
  return false;
}

// Layouts are written by hand; a runaway nesting depth is a broken document, not a design.
constexpr int kMaxDepth = 64;
// Includes within includes: deeper than this is a document that includes itself.
constexpr int kMaxIncludeDepth = 8;

const XmlNode* ParseLayout(const char* name, rapidxml::xml_document<char>& doc, std::vector<char>& text);
const XmlNode* FirstElement(const XmlNode* n);

// The documents an <Include layout="..."/> brought in while one layout is applied; they live
// as long as the walk over the tree that reads them.
struct Included {
  // rapidxml parses in place, so `text` holds the bytes the nodes of `doc` point into and must
  // live as long as they do.
  rapidxml::xml_document<char> doc;
  std::vector<char> text;
};
struct LayoutReader {
  // Owning every included document here keeps the nodes Resolve returns valid until the reader
  // goes out of scope at the end of the load or reload.
  std::vector<std::unique_ptr<Included>> docs;
};

// An <Include layout="name"/> stands for the first element of the document "Window/name"
// (whose root is <Page> or <Window>), so each page of a window can be a document of its own.
// Any other node stands for itself; an include that cannot be read stands for nothing.
const XmlNode* Resolve(const XmlNode* n, LayoutReader& reader, int depth = 0) {
  // Non-element nodes and elements of other tags pass through unchanged, so callers still filter
  // the result with Builds.
  if (!IsElement(n) || dxHash(n->name()) != dxHash("Include")) return n;
  // Each nested include adds one to depth; at kMaxIncludeDepth the chain resolves to nothing,
  // which ends a document that includes itself.
  if (depth >= kMaxIncludeDepth) return nullptr;
  const rapidxml::xml_attribute<char>* name = n->first_attribute("layout");
  if (!name) return nullptr;
  auto included = std::make_unique<Included>();
  const XmlNode* root = ParseLayout(name->value(), included->doc, included->text);
  // A document whose root is neither Page nor Window is freed on return, since only an accepted
  // one is moved into the reader.
  if (!root || (dxHash(root->name()) != dxHash("Page") && dxHash(root->name()) != dxHash("Window"))) return nullptr;
  const XmlNode* first = FirstElement(root);
  reader.docs.push_back(std::move(included));
  // When the page's first element is itself an Include it resolves one level deeper; a page with
  // no element gives nullptr.
  return Resolve(first, reader, depth + 1);
}

dxElement* Build(dxWindowImpl* window, const XmlNode* n, LayoutReader& reader, int depth) {
  // Resolve starts at depth 0 for every node, so include depth counts only one chain of includes,
  // not the whole tree.
  n = Resolve(n, reader);
  // Builds rejects nullptr through IsElement, so an include that resolved to nothing builds
  // nothing; subtrees nested deeper than kMaxDepth are dropped.
  if (!Builds(n) || depth > kMaxDepth) return nullptr;
  dxElement* e = dxCreateElement(n->name());
  if (!e) return nullptr;
  e->m_pOwner = window;
  ApplyElementAttributes(e, n);
  // The element is registered before its children are built, so the window's list is in pre-order
  // (a container before its contents), the order Reapply walks.
  window->RegisterElement(e);
  if (IsContainer(n)) {
    size_t taken = 0;
    // Only children that were built count toward ChildLimit. Text nodes, discarded elements,
    // unknown tags, rejected tabs and failed builds are skipped, so a TabItem's page is its first
    // child that builds.
    for (const XmlNode* node = n->first_node(); node && taken < ChildLimit(n); node = node->next_sibling()) {
      const XmlNode* c = Resolve(node, reader);
      if (!Builds(c) || !Takes(n, c)) continue;
      dxElement* child = Build(window, c, reader, depth + 1);
      if (!child) continue;
      Attach(e, child);
      ++taken;
    }
  }
  return e;
}

// Applies the document again to the window's elements in building order; false when the
// document has more elements than the window (the rest is left alone).
bool Reapply(dxWindowImpl* window, const XmlNode* n, LayoutReader& reader, size_t* next, int depth) {
  // This walk uses the same filters as Build (Resolve, Builds, depth, ChildLimit, Takes), so the
  // n-th node visited is paired with the n-th element Build registered; the pairing is by position
  // alone.
  n = Resolve(n, reader);
  // A node that is not built is passed over and does not stop the walk.
  if (!Builds(n) || depth > kMaxDepth) return true;
  if (*next >= window->m_vecAllElements.size()) return false;
  dxElement* e = window->m_vecAllElements[(*next)++];
  // Reset clears layout attributes first, so one the new document no longer sets does not linger
  // from the old one.
  e->Reset();
  ApplyElementAttributes(e, n);
  if (IsContainer(n)) {
    size_t taken = 0;
    for (const XmlNode* node = n->first_node(); node && taken < ChildLimit(n); node = node->next_sibling()) {
      const XmlNode* c = Resolve(node, reader);
      if (!Builds(c) || !Takes(n, c)) continue;
      // A shortfall deep in the tree ends the whole walk; elements already visited keep their new
      // attributes.
      if (!Reapply(window, c, reader, next, depth + 1)) return false;
      ++taken;
    }
  }
  return true;
}

const XmlNode* FirstElement(const XmlNode* n) {
  // Null-safe; text and comment nodes before the first element are skipped.
  const XmlNode* c = n ? n->first_node() : nullptr;
  while (c && !IsElement(c)) c = c->next_sibling();
  return c;
}

// The root's attributes configure the window; the rest go to its OnAttribute.
void ApplyWindowAttributes(dxWindowImpl* w, const XmlNode* root) {
  for (auto* a = root->first_attribute(); a; a = a->next_attribute()) {
    const char* v = a->value();
    // n is zeroed for each attribute, so a value that leaves out a number reads 0 there.
    int n[4] = {0, 0, 0, 0};
    switch (dxHash(a->name())) {
      case dxHash("initSize"):
        ParseSkinNumbers(v, n, 2);
        w->m_szInit = SIZE{n[0], n[1]};
        break;
      case dxHash("minSize"):
        ParseSkinNumbers(v, n, 2);
        w->m_szMin = SIZE{n[0], n[1]};
        break;
      case dxHash("layered"):
        // layered is only ever switched on; if the window already exists its extended style gets
        // WS_EX_LAYERED at once.
        if (!std::strcmp(v, "1")) {
          w->m_dwWndFlags |= DXW_LAYERED;
          if (w->m_hWnd)
            SetWindowLongPtr(w->m_hWnd, GWL_EXSTYLE, GetWindowLongPtr(w->m_hWnd, GWL_EXSTYLE) | WS_EX_LAYERED);
        }
        break;
      case dxHash("shadowRect"):
        ParseSkinBytes(v, w->m_shadow);
        // shadowRect stores the bytes and always sets the shadow flag.
        w->m_dwWndFlags |= DXW_SHADOW;
        break;
      case dxHash("border"): ParseSkinBytes(v, w->m_border); break;
      case dxHash("roundCorner"):
        ParseSkinNumbers(v, n, 2);
        // Radii are truncated to a byte: 260 becomes 4.
        w->m_roundCorner[0] = static_cast<uint8_t>(n[0]);
        w->m_roundCorner[1] = static_cast<uint8_t>(n[1]);
        break;
      case dxHash("style"):
        // As with elements, the window keeps the first style it was given.
        if (!w->m_pWndStyle) w->m_pWndStyle = GetStyle(v);
        break;
      default: w->OnAttribute(dxHash(a->name()), v);
    }
  }
}

// Parses "Window/<name>" into `doc`; the text lives in `text`. Null when it cannot.
const XmlNode* ParseLayout(const char* name, rapidxml::xml_document<char>& doc, std::vector<char>& text) {
  // Null names and overlong names are refused before the entry path is formed.
  if (!name || std::strlen(name) > 252) return nullptr;
  size_t size = 0;
  const char* data = GetEntryData((std::string("Window/") + name).c_str(), &size);
  if (!data) return nullptr;
  // The copy takes size + 1 bytes, because rapidxml's in-place parse needs a writable,
  // zero-terminated buffer; it also frees the text from the manager's entry data, released right
  // after.
  text.assign(data, data + size + 1);
  if (CRescManager* m = CRescManager::Instance()) m->ReleaseEntryData();
  try {
    // A parse error throws; it is caught and reported as nullptr, the same as a missing document.
    doc.parse<0>(text.data());
  } catch (const rapidxml::parse_error&) {
    return nullptr;
  }
  const XmlNode* root = doc.first_node();
  while (root && !IsElement(root)) root = root->next_sibling();
  return root;
}

}  // namespace

void dxRegisterElementClass(const char* tag, std::function<dxElement*()> create) {
  Classes()[dxHash(tag)] = std::move(create);
}

dxElement* dxCreateElement(const char* tag) {
  auto it = Classes().find(dxHash(tag));
  // An unknown tag gives nullptr; Build checks it although Builds has already required the tag to
  // be in the table.
  return it == Classes().end() ? nullptr : it->second();
}

// ---- dxStyledControl -----------------------------------------------------------------------

void dxStyledControl::OnAttribute(uint32_t h, const char* v) {
  switch (h) {
    case dxHash("text"): m_strText = v; return;
    case dxHash("font"): m_hFont = GetFont(v); return;
    // value is a percentage from 0 to 100; StylePart places the scroll bar's and slider's thumb by
    // it.
    case dxHash("value"): m_nValue = std::clamp(Number(v), 0, 100); return;
    // m_bColor records whether the colour parsed, so an unreadable colour paints no swatch.
    case dxHash("color"): m_bColor = ParseSkinColor(v, &m_crColor); return;
    case dxHash("img"):
    case dxHash("src"): m_pImage = GetImage(v); return;
    case dxHash("state"): {
      // state replaces every state bit with those whose words occur anywhere in the value, so any
      // text containing "checked" sets the checked bit.
      m_bState = 0;
      const std::string s = v;
      if (s.find("hover") != std::string::npos) m_bState |= DXS_HOVER;
      if (s.find("pressed") != std::string::npos) m_bState |= DXS_PRESSED;
      if (s.find("checked") != std::string::npos) m_bState |= DXS_CHECKED;
      if (s.find("disabled") != std::string::npos) m_bState |= DXS_DISABLED;
      return;
    }
    default: dxControl::OnAttribute(h, v);
  }
}

void dxStyledControl::Reset() {
  // Clearing the colour and image means a reapplied document that no longer names them stops
  // drawing them; text, font and value stay.
  dxControl::Reset();
  m_bColor = false;
  m_pImage = nullptr;
}

void dxStyledControl::Paint(HDC hdc, const RECT& clip) {
  const RECT& r = m_rc;
  // A colour button's colour sits under its frame; the right 13 px are the frame's drop-down part.
  if (m_bColor && r.right - r.left > 16 && r.bottom - r.top > 7) {
    const RECT swatch{r.left + 3, r.top + 3, r.right - 13, r.bottom - 4};
    HBRUSH brush = CreateSolidBrush(m_crColor);
    FillRect(hdc, &swatch, brush);
    DeleteObject(brush);
  }
  if (m_pImage) {
    // The picture is drawn at its own size from the top-left corner, not scaled; both it and the
    // swatch are painted before dxControl::Paint, so the style draws over them.
    const RECT at{r.left, r.top, r.left + m_pImage->m_nWidth, r.top + m_pImage->m_nHeight};
    DrawImage(hdc, at, m_pImage);
  }
  dxControl::Paint(hdc, clip);
}

bool dxStyledControl::StylePart(Part part, RECT* rect, uint8_t* state) const {
  const RECT& r = m_rc;
  const int w = r.right - r.left, h = r.bottom - r.top;
  *state = m_bState & (DXS_HOVER | DXS_PRESSED);
  if (m_uTag == dxHash("CloButton") && part == kGlyph) {
    *rect = RECT{r.right - h, r.top, r.right, r.bottom};
    return true;
  }
  if (m_uTag == dxHash("ScrollBar")) {
    switch (part) {
      // The arrows are squares of the bar's width at each end, always given state 0.
      case kUpArrow: *rect = RECT{r.left, r.top, r.right, r.top + w}; *state = 0; return true;
      case kDownArrow: *rect = RECT{r.left, r.bottom - w, r.right, r.bottom}; *state = 0; return true;
      case kThumb: {
        // The track is the height less both arrows, and the thumb is a third of it but never
        // shorter than the width. Example: width 20, height 200, value 30: track 160, length 53,
        // top at r.top + 20 + 107*30/100 = r.top + 52. A bar at most two widths tall has no thumb.
        const int track = std::max(0, h - 2 * w), len = std::max(w, track / 3);
        const int top = r.top + w + (track - len) * m_nValue / 100;
        *rect = RECT{r.left, top, r.right, top + len};
        return track > 0;
      }
      default: return false;
    }
  }
  if (m_uTag == dxHash("Slider") && part == kThumb) {
    // Example: a slider 100×24 with value 30 gets an 18 px thumb at left r.left + 82*30/100 =
    // r.left + 24 and top r.top + 3.
    const int side = std::min(h, 18), left = r.left + (w - side) * m_nValue / 100;
    const int top = r.top + (h - side) / 2;
    *rect = RECT{left, top, left + side, top + side};
    return true;
  }
  return false;
}

// ---- the window side -----------------------------------------------------------------------

bool dxWindowImpl::LoadLayout(const char* name) {
  // Zeroed so a document without initSize leaves the window's size alone.
  m_szInit = SIZE{0, 0};
  rapidxml::xml_document<char> doc;
  std::vector<char> text;
  const XmlNode* root = ParseLayout(name, doc, text);
  bool ok = root != nullptr;
  if (root) {
    switch (dxHash(root->name())) {
      case dxHash("Window"): {
        ApplyWindowAttributes(this, root);
        const XmlNode* first = FirstElement(root);
        LayoutReader reader;
        // The first load builds the tree; a window that already has children gets the document
        // reapplied to its existing elements instead.
        if (m_vecChildren.empty()) {
          m_pOwner = this;
          if (dxElement* e = Build(this, first, reader, 0)) AddRootChild(e);
        } else {
          size_t next = 0;
          ok = Reapply(this, first, reader, &next, 0);
        }
        break;
      }
      case dxHash("Fonts"):
        // A Fonts document fills the font table and counts as success.
        if (CRescManager* m = CRescManager::Instance()) m->LoadFontTable(root);
        break;
      default:  // menus are built by the menu window itself; other roots are not layouts
        ok = false;
        break;
    }
  }
  // Runs after every load, including a failed one: the caption is removed, the clip styles are
  // added, the window takes initSize when both sides are positive, and it is centred unless
  // DXW_KEEPPOSITION is set.
  if (m_hWnd) {
    LONG_PTR style = GetWindowLongPtr(m_hWnd, GWL_STYLE);
    style = (style & ~static_cast<LONG_PTR>(WS_CAPTION)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    SetWindowLongPtr(m_hWnd, GWL_STYLE, style);
    if (m_szInit.cx > 0 && m_szInit.cy > 0)
      SetWindowPos(m_hWnd, nullptr, 0, 0, m_szInit.cx, m_szInit.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!(m_dwWndFlags & DXW_KEEPPOSITION)) CenterWindow();
  }
  return ok;
}

bool dxWindowImpl::ReloadLayout(const char* name) {
  // m_szInit is not zeroed here, so a document without initSize keeps the old size; the window is
  // resized only when initSize changed.
  const SIZE before = m_szInit;
  rapidxml::xml_document<char> doc;
  std::vector<char> text;
  const XmlNode* root = ParseLayout(name, doc, text);
  // A reload never builds elements: only Window documents are accepted, and they are always
  // reapplied.
  if (!root || dxHash(root->name()) != dxHash("Window")) return false;
  ApplyWindowAttributes(this, root);
  size_t next = 0;
  LayoutReader reader;
  const bool ok = Reapply(this, FirstElement(root), reader, &next, 0);
  if (m_hWnd) {
    if ((m_szInit.cx != before.cx || m_szInit.cy != before.cy) && m_szInit.cx > 0 && m_szInit.cy > 0)
      SetWindowPos(m_hWnd, nullptr, 0, 0, m_szInit.cx, m_szInit.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The whole client area is repainted with its buffer rebuilt, since any element may have
    // changed.
    m_bRebuildBuffer = true;
    InvalidateRect(m_hWnd, nullptr, FALSE);
  }
  return ok;
}
