// Pages of a tab control made on their first selection: each page object owns the handlers of
// its part of the window's layout and lives until the window ends.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class dxTabControl;
class dxWindowImpl;

// A page of a program window. Pages bind their controls through the window they live in;
// commands the window does not take itself (pop-up menus) come to the current page.
class CBasePage {
 public:
  virtual ~CBasePage() = default;
  virtual void OnCommand(int command_id) { (void)command_id; }
};

// Makes the page of a tab the first time the tab is selected (by the user or by code) and
// keeps it; pages end with the host, in tab order.
class dxPageHost {
 public:
  using Factory = std::function<std::unique_ptr<CBasePage>()>;
  dxPageHost() = default;
  dxPageHost(const dxPageHost&) = delete;
  dxPageHost& operator=(const dxPageHost&) = delete;
  ~dxPageHost() { Clear(); }

  // Follows the tab control's selection; the window's commands the window maps no handler for
  // go to the current page. False when the tab control is missing.
  bool Attach(dxWindowImpl& window, dxTabControl* tabs);
  // What makes the page of a tab; a tab without a factory shows its layout page unbound.
  void SetFactory(int tab, Factory factory);
  // The page of a tab, made now when it has a factory and does not exist yet.
  CBasePage* Ensure(int tab);
  // The page of a tab if it exists, without making it.
  CBasePage* Get(int tab) const;
  template <class P>
  P* GetAs(int tab) const { return dynamic_cast<P*>(Get(tab)); }
  CBasePage* Current() const;
  int CurrentTab() const { return m_nCurrent; }
  // Ends every page, in tab order.
  void Clear();

 private:
  void Select(int tab);
  std::vector<Factory> m_vecFactories;
  std::vector<std::unique_ptr<CBasePage>> m_vecPages;
  int m_nCurrent = -1;
};
