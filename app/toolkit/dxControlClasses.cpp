// Which class a layout tag builds. Each family of controls keeps its registrations in its own
// block below; a tag without a registration here stays a style-drawn stand-in.
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/dxButton.h"
#include "app/toolkit/dxComboBox.h"
#include "app/toolkit/dxEdit.h"
#include "app/toolkit/dxLayout.h"
#include "app/toolkit/dxBrowser.h"
#include "app/toolkit/dxList.h"
#include "app/toolkit/dxScrollBar.h"
#include "app/toolkit/dxTabControl.h"

namespace {
template <class T>
void Add(dxClassTable& table, const char* tag) {
  table[dxHash(tag)] = [] { return static_cast<dxElement*>(new T); };
}
}  // namespace

void dxRegisterControlClasses(dxClassTable& table) {
  // ==== buttons, labels, image, separator, edit, combo box ====
  Add<dxButton>(table, "Button");
  Add<dxImageButton>(table, "ImageButton");
  Add<dxIconButton>(table, "IconButton");
  Add<dxCloButton>(table, "CloButton");
  Add<dxSysButton>(table, "SysButton");
  Add<dxToggleButton>(table, "ToggleButton");
  Add<dxToggleIconButton>(table, "ToggleIconButton");
  Add<dxColorButton>(table, "ColorButton");
  Add<dxCheckBox>(table, "CheckBox");
  Add<dxRadioButton>(table, "RadioButton");
  Add<dxTabItem>(table, "TabItem");
  Add<dxLabel>(table, "Label");
  Add<dxImage>(table, "Image");
  Add<dxSeparator>(table, "Separator");
  Add<dxEdit>(table, "Edit");
  Add<dxComboBox>(table, "ComboBox");
  // ==== end of buttons, labels, image, separator, edit, combo box ====

  // ==== lists, scroll bar, slider, tabs, menu, web view ====
  Add<dxListBox>(table, "ListBox");
  Add<dxListCtrl>(table, "ListCtrl");
  Add<dxScrollBar>(table, "ScrollBar");
  Add<dxSlider>(table, "Slider");
  Add<dxTabControl>(table, "TabControl");
  Add<dxBrowser>(table, "Browser");
  // ==== end of lists, scroll bar, slider, tabs, menu, web view ====
}
