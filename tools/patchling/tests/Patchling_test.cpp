/*
 * Tests the CPatchling updater without a window or a separate process, with a recording view
 * standing in for the user. Each test serves files from the fixture's local update server and
 * builds an updater from a signed manifest whose entries give a type, a version, a URL and,
 * optionally, a description and the content the manifest's digest is taken from. The tests then
 * call Prepare, Start, WaitFinished and Shutdown, or use the fixture's Run. Afterwards they check
 * what the view recorded, which URLs the server was asked for, what is in the installation folder
 * and which version the registry holds. m_settings is changed before the updater is built;
 * m_children.front() is the running desktop program that updates end and Shutdown starts again.
 */
#include "tools/patchling/Patchling.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/process_handle.h"
#include "tools/patchling/tests/PatchlingFixture.h"

namespace fs = std::filesystem;
using namespace patchling;
using patchling_test::Item;
using patchling_test::MakeZip;
using patchling_test::PatchlingTest;
using patchling_test::RecordingView;

namespace {

// True when some element equals `text` exactly; used for statuses whose position in the list is
// not checked.
bool Contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

bool Alive(testing_support::ChildProcess& child) { return child.Running(); }

// A script run as a program: writes its working folder and argument count into `marker`.
std::string MarkerScript(const std::string& marker, int exit_code = 0, const std::string& before = "") {
  // The marker path is relative, so it lands in the script's working folder. The file gets the
  // folder on its first line and the argument count on its second; run with no arguments in /x it
  // holds "/x\n0\n". `before` runs ahead of both writes, and the script ends with `exit_code`.
  return "#!/bin/sh\n" + before + "pwd > " + marker + "\necho $# >> " + marker + "\nexit " +
         std::to_string(exit_code) + "\n";
}

}  // namespace

TEST_F(PatchlingTest, ListsAndAppliesTheSelectedVersionsInOrder) {
  m_server.Put("/1.0.0.5/old.txt", "too old");
  m_server.Put("/1.0.0.9/notes.txt", "notes 9");
  m_server.Put("/1.0.1.0/notes.txt", "notes 10");
  m_server.Put("/1.0.2.0/notes.txt", "too new");
  auto updater = Updater({{"normal", "1.0.2.0", "/1.0.2.0/notes.txt", "later"},
                          {"normal", "1.0.0.9", "/1.0.0.9/notes.txt", "修正"},
                          {"normal", "1.0.0.5", "/1.0.0.5/old.txt"},
                          {"normal", "1.0.1.0", "/1.0.1.0/notes.txt", "新功能"}});
  // A "files" element without server is not an entry, whatever its url.
  const std::string manifest = m_root + "/manifest.xml";
  std::string text;
  ASSERT_TRUE(platform::ReadFileBytes(manifest, text));
  text.insert(text.find("</updater>"), "<files type=\"normal\" version=\"1.0.0.8\"><file url=\"/x.txt\"/></files>");
  WriteSignedManifest(manifest, text);

  ASSERT_TRUE(updater->Prepare());
  // One listing, sorted by version, with each line as version, four spaces, description.
  EXPECT_EQ(m_view.Changes(), std::vector<std::string>{"1.0.0.9    修正\n1.0.1.0    新功能\n"});
  // Prepare only reads the local manifest; nothing is downloaded before Start.
  EXPECT_TRUE(m_server.Requests().empty());
  ASSERT_TRUE(updater->Start());
  ASSERT_TRUE(updater->WaitFinished(20000));
  EXPECT_TRUE(updater->Succeeded());
  // The files' own signatures are not fetched: the signed manifest's digests cover them.
  EXPECT_EQ(m_server.Requests(), (std::vector<std::string>{"/1.0.0.9/notes.txt", "/1.0.1.0/notes.txt"}));
  // Both entries install notes.txt; the later version's content is what remains, which shows the
  // versions were applied in ascending order.
  EXPECT_EQ(Installed("notes.txt"), "notes 10");
  EXPECT_EQ(RegistryVersion(), "1.0.1.0");
  const std::vector<std::string> statuses = m_view.Statuses();
  // Statuses begin with listing and end with done; the download statuses fall somewhere in
  // between.
  EXPECT_EQ(statuses.front(), kStatusListing);
  EXPECT_EQ(statuses.back(), kStatusDone);
  EXPECT_TRUE(Contains(statuses, kStatusDownloading) && Contains(statuses, kStatusDownloaded));
  // One file name is reported per download, taken from the last part of its URL.
  EXPECT_EQ(m_view.Files(), (std::vector<std::string>{"notes.txt", "notes.txt"}));
  // The action button changes to its while-updating form when work begins and to its done form at
  // the end.
  EXPECT_EQ(m_view.Buttons(), (std::vector<ActionButton>{ActionButton::CloseWhileUpdating, ActionButton::CloseWhenDone}));

  // The desktop program was ended before anything was replaced and starts again at the end.
  EXPECT_FALSE(Alive(*m_children.front()));
  // Only the fixture's own start is counted so far: the program is not started again until
  // Shutdown.
  EXPECT_EQ(ProgramStarts().size(), 1u);
  // Read before Shutdown so that the folder's removal can be checked afterwards.
  const std::string temp = updater->TempFolder();
  updater->Shutdown();
  EXPECT_TRUE(testing_support::WaitFor([&] { return ProgramStarts().size() == 2; }, 5000));
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(PatchlingTest, A404FailsTheTaskAndStopsTheUpdate) {
  m_server.Put("/a.txt", "a");
  m_server.Put("/c.txt", "c");
  // /b.txt is never put on the server, so its request gets a 404.
  auto updater = Run({{"normal", "1.0.0.6", "/a.txt"}, {"normal", "1.0.0.7", "/b.txt"}, {"normal", "1.0.0.8", "/c.txt"}});
  EXPECT_FALSE(updater->Succeeded());
  EXPECT_EQ(m_view.Statuses().back(), kStatusFailed);
  EXPECT_TRUE(Contains(m_view.Statuses(), kStatusDownloadFailed));
  EXPECT_EQ(Installed("a.txt"), "a");
  EXPECT_EQ(Installed("b.txt"), "<missing>");
  EXPECT_EQ(m_server.RequestCount("/c.txt"), 0);
  EXPECT_EQ(RegistryVersion(), "1.0.0.6");
  // A failed update still gives the user the program back.
  updater->Shutdown();
  EXPECT_TRUE(testing_support::WaitFor([&] { return ProgramStarts().size() == 2; }, 5000));
}

// The signed manifest fixes every file's content by its digest: a file that differs is never
// run, copied or extracted, whatever its own signature says.
TEST_F(PatchlingTest, FilesThatDifferFromTheirDigestInTheSignedManifestAreNeverUsed) {
  const std::string script = MarkerScript("cab-ran.txt");
  const std::string zip = MakeZip({{"from-zip.txt", "zip"}});
  m_server.Put("/inner.txt", "inner");
  const std::string nested = Manifest({{"normal", "1.0.0.7", "/inner.txt"}});
  const struct {
    const char* what;
    const char* type;
    std::string served;
    std::string listed;     // what the manifest's digest is of
    const char* not_there;  // what must not appear in the installation folder
  } cases[] = {
      {"cab changed after publishing", "cab", script + "touch x\n", script, "cab-ran.txt"},
      {"installer changed after publishing", "install", script + "touch x\n", script, "cab-ran.txt"},
      {"another signed file under this name", "normal", "evil", "good", "payload"},
      {"changed archive", "zip", zip + "x", zip, "from-zip.txt"},
      {"changed nested manifest", "xml", nested + " ", nested, "inner.txt"},
  };
  // Each case gets its own URL (for example "/1/file" or "/3/payload") so that no case can reuse a
  // file fetched by an earlier one.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A normal entry installs under its URL's last part, so "payload" is the name the not_there
    // check looks for.
    const std::string path = "/" + std::to_string(++n) + (std::string(c.type) == "normal" ? "/payload" : "/file");
    m_server.Put(path, c.served);  // with a valid signature of its own, which counts for nothing
    // The fifth item field is the content the manifest's digest is made from; here it differs from
    // what the server sends.
    auto updater = Run({{c.type, "1.0.0.6", path, "", c.listed}});
    EXPECT_FALSE(updater->Succeeded());
    EXPECT_EQ(m_view.Statuses().back(), kStatusFailed);
    EXPECT_FALSE(fs::exists(m_install + c.not_there));
    // After the rejection the temporary folder holds no trace of the refused download.
    EXPECT_TRUE(platform::ListDirectory(updater->TempFolder()).empty());  // the download is gone
    EXPECT_EQ(RegistryVersion(), "");
  }
}

// The manifest itself must be the publisher's, checked before anything in it is used: an unsigned
// or altered manifest lists nothing, fetches nothing and ends no program.
TEST_F(PatchlingTest, AManifestWithoutThePublishersSignatureIsNeverUsed) {
  // A second signing key, whose signatures the updater must not accept.
  testing_support::TestSigner stranger;
  m_server.Put("/a.txt", "a");
  const std::string text = Manifest({{"normal", "1.0.0.6", "/a.txt"}});
  std::string retyped = text;
  // `type="normal"` is 13 characters, and `type="cab"` plus three spaces is also 13, so the length
  // stays the same and only the content differs from what was signed.
  retyped.replace(retyped.find("type=\"normal\""), 13, "type=\"cab\"   ");
  const struct {
    const char* what;
    std::string manifest;
    std::string signature;  // "-": none
  } cases[] = {
      {"unsigned", text, "-"},
      {"signed by someone else", text, stranger.Sign(text)},
      {"a file's type changed after signing", retyped, m_server.Sign(text)},
      {"cut signature", text, m_server.Sign(text).substr(0, 32)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto updater = Updater({});
    ASSERT_TRUE(platform::WriteFileAtomic(m_root + "/manifest.xml", c.manifest));
    // The previous case's signature file is removed so that the unsigned case really has none.
    fs::remove(m_root + "/manifest.xml.sig");
    if (c.signature != "-") {
      ASSERT_TRUE(platform::WriteFileAtomic(m_root + "/manifest.xml.sig", c.signature));
    }
    // Prepare still returns true for a rejected manifest; the rejection shows as an empty
    // selection and an empty listing.
    ASSERT_TRUE(updater->Prepare());
    EXPECT_TRUE(updater->Selected().empty());
    EXPECT_EQ(m_view.Changes().back(), "");
    // With nothing selected, Start fails and records the failed status without ending any program.
    EXPECT_FALSE(updater->Start());
    EXPECT_EQ(m_view.Statuses().back(), kStatusFailed);
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_TRUE(Alive(*m_children.front()));
    EXPECT_EQ(RegistryVersion(), "");
  }
}

// A signed manifest published for a version below the installed one is an old one sent again:
// it would roll the installation back or hold it where it is. The same holds for a manifest it lists.
TEST_F(PatchlingTest, AManifestOlderThanTheInstalledVersionIsRefused) {
  m_server.Put("/a.txt", "a");
  auto updater = Updater({});
  WriteSignedManifest(m_root + "/manifest.xml", Manifest({{"normal", "1.0.0.6", "/a.txt"}}, "1.0.0.4"));
  ASSERT_TRUE(updater->Prepare());
  EXPECT_TRUE(updater->Selected().empty());
  EXPECT_FALSE(updater->Start());
  EXPECT_TRUE(m_server.Requests().empty());
  updater.reset();

  m_server.Put("/old.xml", Manifest({{"normal", "1.0.0.6", "/a.txt"}}, "1.0.0.4"));
  // The same version check applies to a manifest fetched as an xml entry, before any entry in it
  // is fetched.
  updater = Run({{"xml", "1.0.0.7", "/old.xml"}});
  EXPECT_FALSE(updater->Succeeded());
  EXPECT_EQ(m_server.RequestCount("/a.txt"), 0);
  EXPECT_EQ(Installed("a.txt"), "<missing>");
  EXPECT_EQ(RegistryVersion(), "");

  // Published for exactly the installed version: still used.
  updater.reset();
  m_server.Put("/same.xml", Manifest({{"normal", "1.0.0.6", "/a.txt"}}, "1.0.0.5"));
  updater = Run({{"xml", "1.0.0.7", "/same.xml"}});
  EXPECT_TRUE(updater->Succeeded());
  EXPECT_EQ(Installed("a.txt"), "a");
}

TEST_F(PatchlingTest, ArchivesNeverWriteOutsideTheInstallationFolder) {
  // Three names climb out of the folder with backslash or slash separators, and one entry has mode
  // 0120777 (a symbolic link) pointing to "..". The last two are regular entries, one of them with
  // mode 0755.
  m_server.Put("/pkg.zip", MakeZip({{"..\\evil.txt", "x"},
                                    {"../evil.txt", "x"},
                                    {"Effect\\..\\..\\evil.txt", "x"},
                                    {"link", "..", 0120777},
                                    {"Effect\\灯光\\01.efc", "effect"},
                                    {"Lumaview", "new program", 0100755}}));
  auto updater = Run({{"zip", "1.0.0.6", "/pkg.zip"}});
  // The escaping entries are left out while the rest is extracted, and the update still counts as
  // a success.
  EXPECT_TRUE(updater->Succeeded());
  EXPECT_EQ(m_view.Statuses().back(), kStatusDone);
  EXPECT_TRUE(Contains(m_view.Statuses(), kStatusExtracting));
  EXPECT_FALSE(fs::exists(m_root + "/evil.txt"));
  // The symbolic link entry is not created at all.
  EXPECT_FALSE(fs::exists(m_install + "link"));
  // Backslashes in archive names become folder separators.
  EXPECT_EQ(Installed("Effect/灯光/01.efc"), "effect");
  EXPECT_EQ(Installed("Lumaview"), "new program");
  // The archive's 0755 mode is applied as is: rwx for the owner and r-x for group and others.
  EXPECT_EQ(fs::status(m_install + "Lumaview").permissions() & fs::perms::mask,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
  EXPECT_EQ(RegistryVersion(), "1.0.0.6");
}

TEST_F(PatchlingTest, CabRunsInTheInstallationFolderWithoutArgumentsAndMustSucceed) {
  m_server.Put("/setup.sh", MarkerScript("cab-ran.txt"));
  m_server.Put("/after.txt", "after");
  auto updater = Run({{"cab", "1.0.0.6", "/setup.sh"}, {"normal", "1.0.0.7", "/after.txt"}});
  EXPECT_TRUE(updater->Succeeded());
  // The script's pwd output is compared with the resolved form of the installation path.
  fs::path install = fs::canonical(m_install);
  // The cab ran in the installation folder and was given no arguments.
  EXPECT_EQ(Installed("cab-ran.txt"), install.string() + "\n0\n");
  EXPECT_EQ(Installed("after.txt"), "after");
  EXPECT_EQ(RegistryVersion(), "1.0.0.7");
  updater.reset();

  // A cab that fails fails its task; the cab itself never changes the registry value.
  m_server.Put("/broken.sh", MarkerScript("broken-ran.txt", 3));
  m_server.Put("/later.txt", "later");
  // Exit code 3 makes the cab task fail, so later.txt is never installed.
  updater = Run({{"cab", "1.0.0.8", "/broken.sh"}, {"normal", "1.0.0.9", "/later.txt"}});
  EXPECT_FALSE(updater->Succeeded());
  EXPECT_NE(Installed("broken-ran.txt"), "<missing>");
  EXPECT_EQ(Installed("later.txt"), "<missing>");
  EXPECT_EQ(RegistryVersion(), "1.0.0.7");
}

TEST_F(PatchlingTest, AfterAnInstallerTheUpdaterClosesWithoutRestartingTheProgram) {
  m_server.Put("/installer.sh", MarkerScript("installer-ran.txt"));
  m_server.Put("/after.txt", "after");
  // after.txt comes after the installer and is never fetched.
  auto updater = Run({{"install", "1.0.0.6", "/installer.sh"}, {"normal", "1.0.0.7", "/after.txt"}});
  EXPECT_TRUE(testing_support::WaitFor([&] { return fs::exists(m_install + "installer-ran.txt"); }, 5000));
  // The updater asks its view once to close itself.
  EXPECT_EQ(m_view.CloseRequests(), 1);
  EXPECT_EQ(m_server.RequestCount("/after.txt"), 0);
  EXPECT_EQ(RegistryVersion(), "");
  EXPECT_FALSE(Alive(*m_children.front()));
  updater->Shutdown();
  // Gives a restart the time to appear, if one were coming; the count stays at the fixture's
  // single start.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ProgramStarts().size(), 1u);
}

TEST_F(PatchlingTest, ManifestsThatIncludeEachOtherAreProcessedOnce) {
  // Made from the inside out, as a publisher lists each file's digest; the entries that point
  // back are never fetched, so what they list does not matter.
  m_server.Put("/n.txt", "n");
  m_server.Put("/m.txt", "m");
  // b.xml lists a.xml again, and a.xml lists itself as well as b.xml.
  m_server.Put("/b.xml", Manifest({{"xml", "1.0.0.8", "/a.xml"}, {"normal", "1.0.1.0", "/m.txt"}}));
  m_server.Put("/a.xml", Manifest({{"xml", "1.0.0.8", "/a.xml"}, {"xml", "1.0.0.9", "/b.xml"}, {"normal", "1.0.0.6", "/n.txt"}}));
  auto updater = Run({{"xml", "1.0.0.7", "/a.xml"}});
  EXPECT_TRUE(updater->Succeeded());
  // Each manifest is fetched once even though the listings refer back to it.
  EXPECT_EQ(m_server.RequestCount("/a.xml"), 1);
  EXPECT_EQ(m_server.RequestCount("/b.xml"), 1);
  EXPECT_EQ(Installed("n.txt"), "n");
  EXPECT_EQ(Installed("m.txt"), "m");
  EXPECT_EQ(RegistryVersion(), "1.0.1.0");
}

TEST_F(PatchlingTest, ManifestChainsEndAtTheDepthLimit) {
  // With the limit at 2, the chain 1.xml to 2.xml to 3.xml never reaches deep.txt, and the update
  // fails.
  m_settings.max_manifest_depth = 2;
  m_server.Put("/1.xml", Manifest({{"xml", "1.0.0.7", "/2.xml"}}));
  m_server.Put("/2.xml", Manifest({{"xml", "1.0.0.8", "/3.xml"}}));
  m_server.Put("/3.xml", Manifest({{"normal", "1.0.0.9", "/deep.txt"}}));
  m_server.Put("/deep.txt", "deep");
  auto updater = Run({{"xml", "1.0.0.6", "/1.xml"}});
  EXPECT_FALSE(updater->Succeeded());
  EXPECT_EQ(m_server.RequestCount("/deep.txt"), 0);
  EXPECT_EQ(RegistryVersion(), "");
}

TEST_F(PatchlingTest, AManifestsVersionIsRecordedOnlyAfterItsTasksSucceeded) {
  m_server.Put("/x.txt", "x");
  m_server.Put("/nested.xml", Manifest({{"normal", "1.0.0.7", "/x.txt"}, {"normal", "1.0.0.8", "/missing.txt"}}));
  auto updater = Run({{"xml", "1.0.0.9", "/nested.xml"}});
  EXPECT_FALSE(updater->Succeeded());
  EXPECT_EQ(RegistryVersion(), "1.0.0.7");
  updater.reset();

  m_server.Put("/missing.txt", "now there");
  m_server.Put("/nested.xml", Manifest({{"normal", "1.0.0.7", "/x.txt"}, {"normal", "1.0.0.8", "/missing.txt"}}));
  updater = Run({{"xml", "1.0.0.9", "/nested.xml"}}, "1.0.0.5", "1.0.0.9");
  EXPECT_TRUE(updater->Succeeded());
  EXPECT_EQ(RegistryVersion(), "1.0.0.9");
  updater.reset();

  // The manifest's own version comes last and is below one already written: the value stays.
  m_server.Put("/top.txt", "top");
  updater = Run({{"xml", "1.0.0.9", "/nested.xml"}, {"normal", "1.0.1.0", "/top.txt"}});
  EXPECT_TRUE(updater->Succeeded());
  EXPECT_EQ(RegistryVersion(), "1.0.1.0");
}

TEST_F(PatchlingTest, ProgramsUsingTheCameraAreClosedOnlyWhenTheUserAgrees) {
  const std::string chat = m_root + "/other/Chat";
  testing_support::ChildProcess& chat_process = StartProgram(chat);
  // Same file name as the desktop program, elsewhere: never the updater's to end.
  testing_support::ChildProcess& namesake = StartProgram(m_root + "/elsewhere/Lumaview");
  // A semicolon-separated list of full paths; /opt/x/Recorder is not running but still appears in
  // the question.
  SetInUseList(platform::Utf8ToUtf16(chat + ";/opt/x/Recorder;"));
  m_server.Put("/a.txt", "a");

  m_view.close_programs = false;
  auto updater = Updater({{"normal", "1.0.0.6", "/a.txt"}});
  ASSERT_TRUE(updater->Prepare());
  EXPECT_FALSE(updater->Start());
  // The question text is followed by the programs' file names, one per line, with Recorder first
  // and then Chat.
  EXPECT_EQ(m_view.Questions(), std::vector<std::string>{std::string(kInUseQuestion) + "Recorder\nChat"});
  // Declining leaves the updater listing, so Start can be called again.
  EXPECT_EQ(updater->State(), UpdateState::Listing);
  EXPECT_TRUE(Alive(chat_process));
  EXPECT_TRUE(Alive(*m_children.front()));
  EXPECT_TRUE(m_server.Requests().empty());

  m_view.close_programs = true;
  // A second Start asks again; with agreement the listed programs and the desktop program are
  // ended.
  EXPECT_TRUE(updater->Start());
  ASSERT_TRUE(updater->WaitFinished(20000));
  EXPECT_TRUE(updater->Succeeded());
  EXPECT_FALSE(Alive(chat_process));
  EXPECT_FALSE(Alive(*m_children.front()));
  // Only the desktop program's exact path is ended, not another program with the same file name.
  EXPECT_TRUE(Alive(namesake));
}

TEST_F(PatchlingTest, ClosingWhileUpdatingAsksAndStopsBetweenTasks) {
  // The cab takes a moment; closing while it runs lets it finish and stops before the next task.
  m_server.Put("/slow.sh", "#!/bin/sh\ntouch started.txt\nsleep 1\ntouch done.txt\n");
  m_server.Put("/next.txt", "next");
  auto updater = Updater({{"cab", "1.0.0.6", "/slow.sh"}, {"normal", "1.0.0.7", "/next.txt"}});
  ASSERT_TRUE(updater->Prepare());
  // With no work started, closing is allowed without a question.
  EXPECT_TRUE(updater->ConfirmClose());  // nothing to stop yet: no question
  EXPECT_TRUE(m_view.Questions().empty());
  ASSERT_TRUE(updater->Start());
  ASSERT_TRUE(testing_support::WaitFor([&] { return fs::exists(m_install + "started.txt"); }, 10000));
  // Declining keeps the update going: ConfirmClose returns false.
  m_view.cancel = false;
  EXPECT_FALSE(updater->ConfirmClose());
  m_view.cancel = true;
  EXPECT_TRUE(updater->ConfirmClose());
  // The question is asked on each attempt, once declined and once accepted.
  EXPECT_EQ(m_view.Questions(), (std::vector<std::string>{kCancelQuestion, kCancelQuestion}));
  ASSERT_TRUE(updater->WaitFinished(10000));
  // The running cab is left to finish; the stop takes effect before the next task, so next.txt is
  // never requested.
  EXPECT_TRUE(fs::exists(m_install + "done.txt"));
  EXPECT_EQ(m_server.RequestCount("/next.txt"), 0);
  EXPECT_EQ(m_view.Statuses().back(), kStatusFailed);
  updater.reset();

  // A download in progress is dropped at once, long before the server's stall would end it.
  m_settings.download.low_speed_time_s = 60;
  // Serves the body slowly from the server side, so the download is still running when the close
  // comes.
  m_server.PutStalling("/stall.zip", std::string(100000, 's'), 100);
  updater = Updater({{"zip", "1.0.0.8", "/stall.zip"}});
  ASSERT_TRUE(updater->Prepare());
  ASSERT_TRUE(updater->Start());
  ASSERT_TRUE(testing_support::WaitFor([&] { return m_server.RequestCount("/stall.zip") == 1; }, 5000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(updater->ConfirmClose());
  ASSERT_TRUE(updater->WaitFinished(10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(m_view.Statuses().back(), kStatusFailed);
  EXPECT_EQ(RegistryVersion(), "");
}

TEST_F(PatchlingTest, ProgressWithoutATotalShowsNoPercentage) {
  // Sent in chunks with no total size, so only unknown (nullopt) progress, 0 or 100 can be
  // reported.
  m_server.PutChunked("/chunked.txt", std::string(8000, 'c'), 2);
  m_server.Put("/sized.txt", std::string(400000, 's'));
  auto updater = Run({{"normal", "1.0.0.6", "/chunked.txt"}});
  EXPECT_TRUE(updater->Succeeded());
  std::vector<std::optional<int>> progress = m_view.Progress();
  EXPECT_NE(std::find(progress.begin(), progress.end(), std::nullopt), progress.end());
  for (const auto& p : progress) EXPECT_TRUE(!p || *p == 0 || *p == 100);
  updater.reset();

  // The view keeps every report from earlier runs, so the second run's reports start at this
  // index.
  const std::size_t first_run = progress.size();
  updater = Run({{"normal", "1.0.0.7", "/sized.txt"}});
  progress = m_view.Progress();
  ASSERT_GT(progress.size(), first_run + 2);
  // With a known size every report is a number, the numbers never go down, and the last one is
  // 100.
  EXPECT_EQ(std::find(progress.begin() + first_run, progress.end(), std::nullopt), progress.end());
  EXPECT_TRUE(std::is_sorted(progress.begin() + first_run, progress.end()));
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(PatchlingTest, AStallingServerFailsTheTaskWithinTheLowSpeedLimit) {
  m_server.PutStalling("/stall.zip", std::string(100000, 's'), 100);
  const auto start = std::chrono::steady_clock::now();
  auto updater = Run({{"zip", "1.0.0.6", "/stall.zip"}});
  // Ends through the download's own low-speed limit, well before the server would finish sending.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_FALSE(updater->Succeeded());
  EXPECT_TRUE(Contains(m_view.Statuses(), kStatusDownloadFailed));
}

TEST_F(PatchlingTest, DownloadsGoToANewPrivateFolder) {
  auto first = Updater({});
  auto second = Updater({});
  ASSERT_TRUE(first->Prepare());
  ASSERT_TRUE(second->Prepare());
  // Each updater gets its own folder, even when two are prepared together.
  EXPECT_NE(first->TempFolder(), second->TempFolder());
  struct stat st {};
  ASSERT_EQ(stat(first->TempFolder().c_str(), &st), 0);
  // The folder is readable, writable and searchable by its owner only (0700).
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, platform::CurrentUserId());
  const std::string folder = first->TempFolder();
  // Shutdown removes the folder.
  first->Shutdown();
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(PatchlingTest, AnUnreadableManifestListsNothing) {
  auto updater = Updater({});
  // The manifest is cut off in the middle of a tag but correctly signed, so only the XML parsing
  // fails.
  WriteSignedManifest(m_root + "/manifest.xml", "<updater><files");
  ASSERT_TRUE(updater->Prepare());
  EXPECT_TRUE(updater->Selected().empty());
  // The listing is still shown, as one empty string.
  EXPECT_EQ(m_view.Changes(), std::vector<std::string>{""});
}

// An installation folder that cannot be written is found out before anything is ended: the
// status says so, no program is asked about or ended, nothing is downloaded, and the run counts
// as failed.
TEST_F(PatchlingTest, AnInstallationFolderThatCannotBeWrittenEndsNothing) {
  const std::string chat = m_root + "/other/Chat";
  testing_support::ChildProcess& chat_process = StartProgram(chat);
  SetInUseList(platform::Utf8ToUtf16(chat + ";"));
  m_server.Put("/a.txt", "a");
  ASSERT_TRUE(platform::WriteFileAtomic(m_root + "/a-file", "not a folder"));
  struct Case {
    const char* name;
    std::string folder;
  } cases[] = {{"missing", m_root + "/missing/"}, {"a file", m_root + "/a-file/"}};
  // The cases are copied into a vector so that the read-only case can be added.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  if (geteuid() != 0) {  // permission bits do not stop root
    fs::create_directories(m_root + "/read-only");
    // Only read and search bits, so files cannot be created inside the folder.
    fs::permissions(m_root + "/read-only", fs::perms::owner_read | fs::perms::owner_exec);
    all.push_back({"read-only", m_root + "/read-only/"});
  }
  const std::string manifest = m_root + "/manifest.xml";
  // Signed: the folder is what refuses this update, not the manifest.
  WriteSignedManifest(manifest, Manifest({{"normal", "1.0.0.6", "/a.txt"}}));
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    // argv[0] followed by the five arguments, with the folder under test as the installation
    // folder.
    const char* argv[] = {"Patchling", "1.0.0.5", "1.0.1.0", manifest.c_str(), c.folder.c_str(), m_program.c_str()};
    // Each case has its own view so that its statuses can be compared exactly.
    RecordingView view;
    CPatchling updater(*PatchlingArgs::FromArgv(6, argv), m_settings, view);
    ASSERT_TRUE(updater.Prepare());
    EXPECT_FALSE(updater.Start());
    // The folder check comes before anything else in Start: it is the only status, and no question
    // is asked.
    EXPECT_EQ(view.Statuses(), std::vector<std::string>{kStatusFolderNotWritable});
    EXPECT_TRUE(view.Questions().empty());
    EXPECT_EQ(updater.State(), UpdateState::Listing);
    // Failed reports the refusal even though the state is still Listing.
    EXPECT_TRUE(updater.Failed());
    updater.Shutdown();
  }
  EXPECT_TRUE(Alive(chat_process));
  EXPECT_TRUE(Alive(*m_children.front()));
  EXPECT_TRUE(m_server.Requests().empty());
  EXPECT_EQ(ProgramStarts().size(), 2u) << "nothing was started again either";
}

// A cab program that does not end in its time is ended, and its task fails the update.
TEST_F(PatchlingTest, ACabThatRunsTooLongIsEndedAndFails) {
  m_settings.cab_timeout_ms = 500;
  // exec keeps the shell's process id, so hang.pid names the sleep process itself.
  m_server.Put("/hang.sh", "#!/bin/sh\necho $$ > hang.pid\nexec sleep 60\n");
  m_server.Put("/after.txt", "after");
  auto updater = Run({{"cab", "1.0.0.6", "/hang.sh"}, {"normal", "1.0.0.7", "/after.txt"}});
  EXPECT_TRUE(updater->Failed());
  EXPECT_EQ(m_view.Statuses().back(), kStatusFailed);
  EXPECT_EQ(Installed("after.txt"), "<missing>");
  const int pid = std::atoi(Installed("hang.pid").c_str());
  ASSERT_GT(pid, 0);
  // kill with signal 0 only checks whether a process exists; a nonzero result means the cab's
  // process is gone.
  EXPECT_NE(kill(pid, 0), 0) << "the cab program still runs";
}

// A server that sends more than a download may hold fails the task before the file is checked.
TEST_F(PatchlingTest, ADownloadPastItsLimitFailsTheUpdate) {
  m_settings.download.max_file_bytes = 1000;
  // Sent in chunks with no total size, so the 1000 byte limit can only be enforced while
  // receiving.
  m_server.PutChunked("/endless.zip", std::string(5000, 'z'), 0);
  auto updater = Run({{"zip", "1.0.0.6", "/endless.zip"}});
  EXPECT_TRUE(updater->Failed());
  // The failure comes before any signature would be looked up.
  EXPECT_EQ(m_server.RequestCount("/endless.zip.sig"), 0);
  // The partial download is not left in the temporary folder.
  EXPECT_TRUE(fs::is_empty(updater->TempFolder()));
}

TEST(PatchlingArgs, ExactlyFiveArguments) {
  // argc counts argv[0], so 6 means five arguments, while 5 and 7 mean four and six.
  const char* argv[] = {"Patchling", "1.0.0.5", "1.0.1.0", "/tmp/m.xml", "/opt/suite", "/opt/suite/Lumaview", "extra"};
  EXPECT_FALSE(PatchlingArgs::FromArgv(5, argv));
  EXPECT_FALSE(PatchlingArgs::FromArgv(7, argv));
  const auto args = PatchlingArgs::FromArgv(6, argv);
  ASSERT_TRUE(args);
  // A trailing slash is added to the installation folder; the program path is kept as given.
  EXPECT_EQ(args->install_folder, "/opt/suite/");
  EXPECT_EQ(args->program_path, "/opt/suite/Lumaview");
}
