// The web view element: hosts the platform's web browser control in the owner window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/toolkit/dxControl.h"
#include "app/toolkit/dxWindow.h"
#include "platform/ui/web_view.h"

// Sent (not posted) to the owner window before every navigation: wParam = the target URL (a
// UTF-8 string, valid during the call). A non-zero result refuses the navigation.
constexpr platform::UINT DXM_BEFORE_NAVIGATE = 0x466;

class dxBrowser : public dxControl {
 public:
  ~dxBrowser() override;
  void Arrange(unsigned flags, const platform::RECT& rect) override;
  // Creates the web view on first use; false when none can exist (no display).
  bool Navigate(const std::string& url);
  // Where the page sits: the owner's client rectangle, 4 px in on the left and right, 7 px up
  // from the bottom, from the element's top + 22.
  platform::RECT ViewRect() const;
  platform::IWebView* View() const { return m_pView.get(); }

  // Told of every download the view cancelled (with its URL), when set.
  std::function<void(const std::string&)> m_fnDownloadCancelled;

 private:
  bool EnsureView();
  // The view on screen exactly while the element is.
  void SyncShown();
  std::unique_ptr<platform::IWebView> m_pView;
  std::weak_ptr<dxWindowImplBase::PaintWatchers> m_watch;
};
