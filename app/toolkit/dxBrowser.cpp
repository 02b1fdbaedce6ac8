/*
 * Hosts a platform web view inside the owner window. The view is created on the first navigation,
 * placed by ViewRect on each Arrange, and shown or hidden with the element through a paint
 * callback registered on the owner. The owner can refuse any navigation, and cancelled downloads
 * go to an optional handler.
 */
#include "app/toolkit/dxBrowser.h"

#include "app/toolkit/dxWindow.h"

using namespace platform;

dxBrowser::~dxBrowser() {
  // The watcher set may already be gone with its window, so lock fails harmlessly; erasing stops
  // the paint callback from reaching a destroyed element.
  if (auto watchers = m_watch.lock()) watchers->erase(this);
}

void dxBrowser::SyncShown() {
  if (m_pView) m_pView->SetShown(IsShown());
}

RECT dxBrowser::ViewRect() const {
  RECT client{0, 0, 0, 0};
  if (m_pOwner && m_pOwner->m_hWnd) GetClientRect(m_pOwner->m_hWnd, &client);
  // Example: a client area of 800x600 and an element top of 100 give {4, 122, 796, 593}.
  return RECT{client.left + 4, m_rc.top + 22, client.right - 4, client.bottom - 7};
}

bool dxBrowser::EnsureView() {
  if (m_pView) return true;
  if (!m_pOwner || !m_pOwner->m_hWnd) return false;
  HWND owner = m_pOwner->m_hWnd;
  IWebView::Handlers handlers;
  handlers.before_navigate = [owner](const std::string& url) {
    // The owner sees every navigation first and may refuse it.
    return SendMessage(owner, DXM_BEFORE_NAVIGATE, reinterpret_cast<WPARAM>(url.c_str()), 0) == 0;
  };
  handlers.download_cancelled = [this](const std::string& url) {
    if (m_fnDownloadCancelled) m_fnDownloadCancelled(url);
  };
  m_pView = CreateWebView(owner, ViewRect(), std::move(handlers));
  if (!m_pView) return false;
  m_watch = m_pOwner->WatchPaints(this, [this] { SyncShown(); });
  SyncShown();
  return true;
}

bool dxBrowser::Navigate(const std::string& url) {
  if (!EnsureView()) return false;
  return m_pView->Navigate(url);
}

void dxBrowser::Arrange(unsigned flags, const RECT& rect) {
  dxControl::Arrange(flags, rect);
  if (m_pView) m_pView->SetRect(ViewRect());
}
