/*
 * Keeps one page per tab, made on first selection by that tab's factory. It sends tab changes and
 * the window's unclaimed commands to the current page. The callbacks registered in Attach capture
 * this, so the host must outlive the tab control and the window.
 */
#include "app/toolkit/dxPages.h"

#include "app/toolkit/dxTabControl.h"
#include "app/toolkit/dxWindow.h"

bool dxPageHost::Attach(dxWindowImpl& window, dxTabControl* tabs) {
  if (!tabs) return false;
  tabs->Subscribe(dxEventId(dxEvent::SelectionChanged), [this](dxControl* sender) {
    Select(static_cast<dxTabControl*>(sender)->GetCurSel());
  });
  window.OnOtherCommand([this](int id) {
    // A command arriving while no page exists is dropped.
    if (CBasePage* page = Current()) page->OnCommand(id);
  });
  if (tabs->GetCurSel() >= 0) Select(tabs->GetCurSel());
  return true;
}

void dxPageHost::SetFactory(int tab, Factory factory) {
  if (tab < 0) return;
  // Setting tab 3 on an empty host gives four slots, the first three with empty factories.
  if (static_cast<size_t>(tab) >= m_vecFactories.size()) m_vecFactories.resize(tab + 1);
  m_vecFactories[tab] = std::move(factory);
}

CBasePage* dxPageHost::Ensure(int tab) {
  if (CBasePage* page = Get(tab)) return page;
  if (tab < 0 || static_cast<size_t>(tab) >= m_vecFactories.size() || !m_vecFactories[tab]) return nullptr;
  // The factory is taken out while it runs: a page that selects tabs while it is being made
  // must not make itself twice.
  Factory make = std::move(m_vecFactories[tab]);
  std::unique_ptr<CBasePage> page = make();
  // The factory goes back into its slot so the page can be remade after Clear.
  m_vecFactories[tab] = std::move(make);
  if (!page) return nullptr;
  if (static_cast<size_t>(tab) >= m_vecPages.size()) m_vecPages.resize(tab + 1);
  // The page just made is then discarded.
  if (m_vecPages[tab]) return m_vecPages[tab].get();  // made meanwhile by a nested selection
  m_vecPages[tab] = std::move(page);
  return m_vecPages[tab].get();
}

CBasePage* dxPageHost::Get(int tab) const {
  if (tab < 0 || static_cast<size_t>(tab) >= m_vecPages.size()) return nullptr;
  return m_vecPages[tab].get();
}

CBasePage* dxPageHost::Current() const { return Get(m_nCurrent); }

void dxPageHost::Select(int tab) {
  // The index is kept even if no page can be made, and Current then returns null.
  m_nCurrent = tab;
  Ensure(tab);
}

void dxPageHost::Clear() {
  // reset empties each slot before deleting its page; factories survive.
  for (auto& page : m_vecPages) page.reset();
  m_vecPages.clear();
  m_nCurrent = -1;
}
