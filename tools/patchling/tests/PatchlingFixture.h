// The setting of the updater's tests: an installation folder with a running stand-in of the
// desktop program, a private registry, in-use list and publisher key, a local update server,
// and a view that records what the window would show and answers its questions as told.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipc/named_file_mapping.h"
#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"
#include "tools/patchling/Patchling.h"
#include "tools/patchling/tests/UpdateServer.h"

namespace patchling_test {

class RecordingView : public patchling::IPatchlingView {
 public:
  void ShowStatus(const std::string& text) override { Add(m_statuses, text); }
  void ShowFile(const std::string& name) override { Add(m_files, name); }
  void ShowChanges(const std::string& text) override { Add(m_changes, text); }
  void ShowProgress(std::optional<int> percent) override { Add(m_progress, percent); }
  void ShowActionButton(patchling::ActionButton button) override { Add(m_buttons, button); }
  bool AskToClosePrograms(const std::string& question) override {
    Add(m_questions, question);
    return close_programs;
  }
  bool AskToCancel(const std::string& question) override {
    Add(m_questions, question);
    return cancel;
  }
  void RequestClose() override { Add(m_close_requests, true); }

  std::vector<std::string> Statuses() const { return Get(m_statuses); }
  std::vector<std::string> Files() const { return Get(m_files); }
  std::vector<std::string> Changes() const { return Get(m_changes); }
  std::vector<std::optional<int>> Progress() const { return Get(m_progress); }
  std::vector<patchling::ActionButton> Buttons() const { return Get(m_buttons); }
  std::vector<std::string> Questions() const { return Get(m_questions); }
  int CloseRequests() const { return static_cast<int>(Get(m_close_requests).size()); }

  bool close_programs = true;
  bool cancel = true;

 private:
  template <class T, class V>
  void Add(std::vector<T>& list, V&& value) {
    std::lock_guard<std::mutex> hold(m_lock);
    list.push_back(std::forward<V>(value));
  }
  template <class T>
  std::vector<T> Get(const std::vector<T>& list) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return list;
  }
  mutable std::mutex m_lock;
  std::vector<std::string> m_statuses, m_files, m_changes, m_questions;
  std::vector<std::optional<int>> m_progress;
  std::vector<patchling::ActionButton> m_buttons;
  std::vector<bool> m_close_requests;
};

// One "files" element of a manifest.
struct Item {
  std::string type;
  std::string version;
  std::string path;  // on the update server
  std::string description = {};
  // The content whose SHA-256 the manifest lists; by default what the server serves at `path`
  // when the manifest is made (nothing served: the digest of no bytes).
  std::optional<std::string> listed = {};
};

class PatchlingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A manifest text listing `items` on this test's server, published for `version` (by default
  // the highest version it lists, 1.0.1.0 when it lists none).
  std::string Manifest(const std::vector<Item>& items, const std::string& version = {}) const;
  // Writes `text` to `path` with the publisher's signature beside it ("<path>.sig"), as the
  // version check leaves the manifest it downloaded.
  void WriteSignedManifest(const std::string& path, const std::string& text) const;
  // Writes the top manifest and makes an updater for `current` -> `target` with this test's
  // settings. It talks to `view` (m_view when null).
  std::unique_ptr<patchling::CPatchling> Updater(const std::vector<Item>& items, const std::string& current = "1.0.0.5",
                                                 const std::string& target = "1.0.1.0",
                                                 patchling::IPatchlingView* view = nullptr);
  // Prepare, Start, wait for the end; the updater is returned before Shutdown.
  std::unique_ptr<patchling::CPatchling> Run(const std::vector<Item>& items, const std::string& current = "1.0.0.5",
                                             const std::string& target = "1.0.1.0");

  // Starts a copy of the desktop stand-in at `path` (made when missing).
  testing_support::ChildProcess& StartProgram(const std::string& path);
  // Pids the stand-ins wrote into their log, in start order.
  std::vector<int> ProgramStarts() const;
  void SetInUseList(const std::u16string& text);

  std::string RegistryVersion() const;  // "" when unset
  std::string Installed(const std::string& name) const;  // "<missing>" when absent

  std::string m_root;
  std::string m_install;  // ends with '/'
  std::string m_program;  // the desktop program, m_install + "Lumaview"
  UpdateServer m_server;
  patchling::PatchlingSettings m_settings;
  RecordingView m_view;
  testing_support::ScopedEnvironment m_env;
  platform::NamedFileMapping m_in_use_block;  // kept open, as the camera's side keeps the list
  std::vector<std::unique_ptr<testing_support::ChildProcess>> m_children;
};

}  // namespace patchling_test
