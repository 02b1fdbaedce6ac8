/*
 * Tests CDataStore, the layer that keeps the program's lists and output styles in data.db next to
 * vcam.ini, together with the CSqliteDb, CSqliteStatement and CSqliteTransaction wrappers beneath
 * it. The DataStoreTest fixture repeats the start-up sequence of the main window (Open,
 * LoadExcluded, LoadOutputSettings), lets single cases change rows through the store's setters,
 * and then reads data.db over a second connection to compare the stored text of each column.
 * Output size is chosen by the HD key in vcam.ini, and a pending size change is flagged by the
 * update key there, so several tests edit the ini between starts. Failure cases build broken
 * databases, a read-only connection, a failing trigger or a page limit, and check that every call
 * reports false with LastError filled while earlier rows survive.
 */
#include "app/lumaview/DataStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "app/lumaview/tests/LumaviewTestSupport.h"
#include "app/lumaview/tests/RecordingCore.h"
#include "platform/registry/profile.h"
#include "platform/registry/registry.h"

namespace lumaview {
namespace {

using testing_support::LumaviewTest;
using testing_support::RecordingCore;

class DataStoreTest : public LumaviewTest {
 protected:
  // Runs the start of the main window: open, excluded list, lyric and subtitle rows.
  bool Start(AppSettings& settings, CDataStore& store, ICore* core) {
    // Nothing is loaded from a store that did not open; the caller reads the reason from
    // LastError.
    if (!store.Open(settings.dataDir)) return false;
    // Both loads are stored before the && so that LoadOutputSettings still runs, and still hands
    // the engine a style, when the excluded list fails; writing the calls inside one && would skip
    // the second.
    bool excluded = store.LoadExcluded(settings.excluded);
    bool output = store.LoadOutputSettings(settings, core);
    return excluded && output;
  }

  // hd: 1 or 0 writes key HD first; -1 leaves vcam.ini as it is.
  AppSettings StartOnce(int hd, RecordingCore* core = nullptr) {
    // Only 0 writes a key: HD=0 before loading. Both 1 and -1 leave vcam.ini as it is, so 1 means
    // HD only when the ini has no HD=0, as in a fresh data folder, and -1 is used to pick up a
    // change saved through the settings functions.
    if (hd == 0) WriteIni("Output", "HD", "0");
    AppSettings settings = Load();
    CDataStore store;
    // Open, the two loads and Close run as one start, and Close ends it, so the next StartOnce or
    // Rows call sees every write on disk.
    EXPECT_TRUE(Start(settings, store, core)) << store.LastError();
    EXPECT_TRUE(store.Close());
    return settings;
  }

  void WriteIni(const char* section, const char* key, const char* value) {
    // The folder is made first because the profile write goes to a file inside it and a fresh test
    // has no data folder yet.
    ASSERT_TRUE(platform::CreateDirectories(DataDir()));
    ASSERT_TRUE(platform::WritePrivateProfileString(section, key, value, (DataDir() + "vcam.ini").c_str()));
  }

  // Direct look into the file, independent of the store.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    CSqliteDb db;
    db.Open(DataDir() + "data.db");
    CSqliteStatement stmt = db.Prepare(sql);
    while (stmt.Step()) {
      std::vector<std::string> row;
      for (int i = 0; i < stmt.ColumnCount(); ++i) row.push_back(stmt.GetText(i));
      rows.push_back(row);
    }
    return rows;
  }
};

// The order here is the row order the first start inserts, which both the table check and the
// front() check in the deleted-rows test depend on.
const char* const kDefaultKeywords[] = {"lanmaoer", "jiaosoft", "jiaocap", "maocap", "guagua", "virtual", "9158"};

TEST_F(DataStoreTest, FirstStartCreatesTheTablesExactlyAndTheDefaultRows) {
  struct Case {
    int hd;
    const char* lyricSize;
    const char* subtitleSize;
  };
  // HD output gives lyric size 40 and subtitle size 24; the small output gives 20 and 14.
  for (const Case& c : {Case{1, "40", "24"}, Case{0, "20", "14"}}) {
    SCOPED_TRACE(c.hd);
    // Each case starts from no data folder, so the tables and default rows are created by that
    // case's start alone.
    std::filesystem::remove_all(DataDir());
    StartOnce(c.hd);
    // sqlite_sequence is left out because SQLite makes it on its own for the AUTOINCREMENT column;
    // ordering by rowid lists the tables in creation order.
    auto tables = Rows("select name, sql from sqlite_master where type='table' and name!='sqlite_sequence' order by rowid");
    // Exactly ten tables: an extra or missing CREATE in the store fails here before the
    // name-by-name check.
    ASSERT_EQ(tables.size(), 10u);
    const char* names[] = {"excluded", "song",     "picture", "video",     "myaudios",
                           "myvideos", "myphotos", "lyric",   "subtitles", "effects"};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(tables[i][0], names[i]);
    // SQLite keeps the statement as given, except for the leading keywords it writes in capitals.
    EXPECT_EQ(tables[1][1],
              "CREATE TABLE song(id INTEGER PRIMARY KEY AUTOINCREMENT, netid INTEGER, title VARCHAR(256), singer "
              "VARCHAR(256), src VARCHAR(260),\t\t\t\t\t\t\turl VARCHAR(512), reserved INTEGER)");
    // Only two statements are compared in full: the song table with its tab run kept inside the
    // text, and the subtitle table whose column order the store's reads depend on.
    EXPECT_EQ(tables[8][1],
              "CREATE TABLE subtitles(show INTEGER, text VARCHAR(256), fontName VARCHAR(32), fontSize INTEGER, "
              "clrText INTEGER, clrBkgnd INTEGER, yPos DOUBLE, scrollStep INTEGER)");

    auto excluded = Rows("select key from excluded");
    ASSERT_EQ(excluded.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(excluded[i][0], kDefaultKeywords[i]);
    // Lyric columns are show, font name, size, text colour and roll colour, the colours stored as
    // decimal COLORREF values.
    EXPECT_EQ(Rows("select * from lyric"),
              (std::vector<std::vector<std::string>>{{"1", "黑体", c.lyricSize, "14281197", "13514539"}}));
    // yPos is left out here because its text form depends on how the double is printed; the next
    // line checks it by type and by comparison.
    EXPECT_EQ(Rows("select show, text, fontName, fontSize, clrText, clrBkgnd, scrollStep from subtitles"),
              (std::vector<std::vector<std::string>>{
                  {"0", "", "黑体", c.subtitleSize, "16711680", "16777215", "-3"}}));
    // typeof must be real, so the default is stored as a double and not as an integer 0 or as
    // text.
    EXPECT_EQ(Rows("select typeof(yPos), yPos = 0.0 from subtitles")[0], (std::vector<std::string>{"real", "1"}));
  }
}

TEST_F(DataStoreTest, SecondStartInsertsNothingAgainAndKeepsChangedValues) {
  // The block below changes two values through a second store; its life ends before the next
  // start.
  AppSettings first = StartOnce(1);
  EXPECT_EQ(first.excluded.size(), 7u);
  {
    CDataStore store;
    ASSERT_TRUE(store.Open(DataDir()));
    ASSERT_TRUE(store.SetLyricTextColor(0x123456));
    ASSERT_TRUE(store.SetSubtitleText("hello"));
  }
  AppSettings second = StartOnce(1);
  // Each table still holds its first rows only, so the second start inserts no default again and
  // overwrites no edited value.
  EXPECT_EQ(Rows("select * from excluded").size(), 7u);
  EXPECT_EQ(Rows("select * from lyric").size(), 1u);
  EXPECT_EQ(Rows("select * from subtitles").size(), 1u);
  EXPECT_EQ(second.excluded, first.excluded);
  EXPECT_EQ(second.output.lyric.clrText, 0x123456u);
  EXPECT_EQ(second.output.subtitle.text, "hello");
}

// Changing HD from 1 to 0 with update=1 in the ini imitates a size chosen earlier; the start must
// reset only the two font sizes.
TEST_F(DataStoreTest, StartAfterSizeChangeResetsOnlyTheFontSizesAndRecordsTheSize) {
  StartOnce(1);
  {
    CDataStore store;
    ASSERT_TRUE(store.Open(DataDir()));
    ASSERT_TRUE(store.SetLyricFontName("Serif"));
    ASSERT_TRUE(store.SetSubtitleText("caption"));
    ASSERT_TRUE(store.SetSubtitleBackColor(0x010203));
  }
  // Both keys are written before Load, because Load reads the ini once into settings.
  WriteIni("Output", "HD", "0");
  WriteIni("Output", "update", "1");
  AppSettings settings = Load();
  EXPECT_EQ(settings.outputUpdated, 1);
  CDataStore store;
  ASSERT_TRUE(Start(settings, store, nullptr)) << store.LastError();
  EXPECT_EQ(Rows("select * from lyric"),
            (std::vector<std::vector<std::string>>{{"1", "Serif", "20", "14281197", "13514539"}}));
  EXPECT_EQ(Rows("select text, fontName, fontSize, clrBkgnd from subtitles"),
            (std::vector<std::vector<std::string>>{{"caption", "黑体", "14", "66051"}}));
  EXPECT_EQ(settings.output.lyric.fontSize, 20);
  EXPECT_EQ(settings.output.subtitle.fontSize, 14);

  platform::DWORD width = 0, height = 0;
  platform::HKEY key = nullptr;
  // The start also records the new output size in the registry key, which the test reads back
  // directly.
  ASSERT_EQ(platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, kRegistryKey, 0, platform::KEY_READ, &key), 0);
  EXPECT_EQ(platform::RegQueryDwordValue(key, "Width", &width), 0);
  EXPECT_EQ(platform::RegQueryDwordValue(key, "Height", &height), 0);
  platform::RegCloseKey(key);
  EXPECT_EQ(width, 320u);
  EXPECT_EQ(height, 240u);
  // The default 7 comes back, so the update key was removed from the ini and the reset runs once;
  // the following Load confirms outputUpdated is 0.
  EXPECT_EQ(platform::GetPrivateProfileInt("Output", "update", 7, (DataDir() + "vcam.ini").c_str()), 7u);
  EXPECT_EQ(Load().outputUpdated, 0);
}

// The settings dialog chooses 320 x 240; the program starts again and applies it once.
TEST_F(DataStoreTest, SizeChosenInTheDialogIsAppliedAtTheNextStartOnly) {
  AppSettings running = StartOnce(1);
  // Closing the window then quits instead of hiding it, and that choice must survive the restart.
  ASSERT_TRUE(SaveCloseHidesWindow(running, false));
  EXPECT_EQ(running.minimizeOnClose, 0);
  ASSERT_TRUE(SaveOutputSizeForNextStart(running, false));
  EXPECT_EQ(running.hdOutput, 1);  // the running program keeps its size

  RecordingCore core;
  // -1 keeps the ini as the dialog left it, so the restart picks up the saved size and the pending
  // flag.
  AppSettings restarted = StartOnce(-1, &core);
  EXPECT_EQ(restarted.minimizeOnClose, 0);
  EXPECT_EQ(restarted.output.outputWidth, 320);
  EXPECT_EQ(restarted.outputUpdated, 1);
  // The engine gets the reset sizes already on this start, not on the one after.
  EXPECT_EQ(core.lyricStyles.at(0).size, 20u);
  EXPECT_EQ(core.subtitleStyles.at(0).size, 14u);
  EXPECT_EQ(Rows("select fontSize from lyric")[0][0], "20");

  // Applied: the next start reads no pending change and resets nothing.
  {
    CDataStore store;
    ASSERT_TRUE(store.Open(DataDir()));
    // Setting 26 by hand checks that the third start does not reset sizes a second time.
    ASSERT_TRUE(store.SetLyricFontSize(26));
  }
  AppSettings third = StartOnce(-1);
  EXPECT_EQ(third.outputUpdated, 0);
  EXPECT_EQ(third.output.lyric.fontSize, 26);
}

TEST_F(DataStoreTest, ExcludedRowsDeletedByHandComeBackAtTheNextStart) {
  StartOnce(1);
  {
    CSqliteDb db;
    db.Open(DataDir() + "data.db");
    EXPECT_EQ(db.Execute("delete from excluded"), 7);
  }
  AppSettings settings = StartOnce(1);
  ASSERT_EQ(settings.excluded.size(), 7u);
  EXPECT_EQ(settings.excluded.front(), "lanmaoer");
  EXPECT_EQ(Rows("select * from excluded").size(), 7u);
}

TEST_F(DataStoreTest, EngineReceivesTheStoredStylesInOrder) {
  RecordingCore core;
  // The recording core answers this name, and LoadOutputSettings copies it into the settings.
  core.cameraName = "Orvane Camera";
  AppSettings settings = StartOnce(1, &core);
  EXPECT_EQ(settings.output.virtualCameraName, "Orvane Camera");
  // The order matters: the subtitle text is sent before its style, and each enable flag after its
  // style.
  EXPECT_EQ(core.calls, (std::vector<std::string>{"GetVirtualCameraName", "SetLeadVocal", "SetLyricEnabled",
                                                   "TextSetLyricStyle", "TextSetSubtitle", "TextSetSubtitleStyle",
                                                   "SetSubtitleEnabled"}));
  EXPECT_EQ(core.leadVocal, 1);
  ASSERT_EQ(core.lyricStyles.size(), 1u);
  const auto& lyric = core.lyricStyles[0];
  EXPECT_EQ(lyric.font, "黑体");
  EXPECT_EQ(lyric.size, 40u);
  EXPECT_EQ(lyric.bold, 1);
  EXPECT_EQ(lyric.pen, 5u);
  // 0xD9E9ED is COLORREF blue D9, green E9, red ED.
  EXPECT_EQ(TextColorToArgb(lyric.text), 0xFFEDE9D9u);
  // Each colour goes through TextColorToArgb; the expected values give alpha in the top byte, with
  // red and blue swapped from the stored COLORREF order.
  EXPECT_EQ(TextColorToArgb(lyric.roll), 0xFF2B37CEu);
  EXPECT_EQ(TextColorToArgb(lyric.outline), 0xDC000000u);
  EXPECT_EQ(TextColorToArgb(lyric.pastOutline), 0xDCE4F4FFu);
  ASSERT_EQ(core.subtitleStyles.size(), 1u);
  EXPECT_EQ(core.subtitleStyles[0].size, 24u);
  EXPECT_EQ(core.subtitleStyles[0].bold, 0);
  EXPECT_EQ(TextColorToArgb(core.subtitleStyles[0].text), 0xFF0000FFu);
  EXPECT_EQ(TextColorToArgb(core.subtitleStyles[0].back), 0xA0FFFFFFu);
  EXPECT_EQ(core.subtitles[0].step, -3);
  // The default subtitle row has show 0, so the engine gets the subtitle disabled.
  EXPECT_EQ(core.subtitleEnabled, 0);

  // Small output: thinner outline.
  RecordingCore small;
  std::filesystem::remove_all(DataDir());
  StartOnce(0, &small);
  EXPECT_EQ(small.lyricStyles.at(0).pen, 3u);
  EXPECT_EQ(small.lyricStyles.at(0).size, 20u);
}

TEST_F(DataStoreTest, StoredLyricOffReachesTheEngineAndSubtitleOnIsPlaced) {
  StartOnce(1);
  {
    CDataStore store;
    ASSERT_TRUE(store.Open(DataDir()));
    ASSERT_TRUE(store.SetLyricShow(false));
    ASSERT_TRUE(store.SetSubtitleShow(true));
    ASSERT_TRUE(store.SetSubtitleYPos(1.0));
    ASSERT_TRUE(store.SetSubtitleText("bottom line"));
  }
  RecordingCore core;
  AppSettings settings = Load();
  CDataStore store;
  ASSERT_TRUE(store.Open(settings.dataDir));
  // The callback stands in for text measuring and answers 30 whatever the string or size, which
  // fixes the line height used in the placement below.
  ASSERT_TRUE(store.LoadOutputSettings(settings, &core, [](const std::string&, int) { return 30; }));
  EXPECT_EQ(core.lyricEnabled, 0);
  EXPECT_EQ(core.subtitleEnabled, 1);
  ASSERT_EQ(core.subtitles.size(), 1u);
  EXPECT_EQ(core.subtitles[0].text, "bottom line");
  // 640 x 480 shown at 400 x 300: the band is the whole height, so the line sits 30 + 4 above
  // the bottom.
  EXPECT_FLOAT_EQ(core.subtitles[0].top, (480.0f - 30 - 4) / 480.0f);
}

TEST_F(DataStoreTest, SubtitlePlacementFollowsThePosition) {
  // A default-built settings object with only the output size set isolates SubtitleTop from the
  // database.
  AppSettings s;
  s.output.outputWidth = 640;
  s.output.outputHeight = 480;
  struct Case {
    double yPos;
    int reqWidth, reqHeight;
    float expected;
  };
  // A wide viewer (400 x 200) shows a band of 320 rows; 80 rows above and below are cut.
  for (const Case& c : {Case{0.0, 400, 300, 0.0f}, Case{0.5, 400, 300, 223.0f / 480}, Case{1.0, 400, 300, 446.0f / 480},
                        Case{0.0, 400, 200, 80.0f / 480}, Case{1.0, 400, 200, 366.0f / 480}}) {
    s.output.subtitle.yPos = c.yPos;
    // Traced for 400 x 300, which matches 4:3: the usable height is 480 − 30 − 4 = 446 rows, so
    // yPos 0.5 gives 223/480. For 400 x 200 the band is 320 rows, starting at row 80, so yPos 1.0
    // gives 80 + 320 − 34 = 366.
    EXPECT_FLOAT_EQ(SubtitleTop(s, 30, c.reqWidth, c.reqHeight), c.expected) << c.yPos << " " << c.reqHeight;
  }
}

TEST_F(DataStoreTest, QuotesInTitlesAndTextsAreStoredUnchanged) {
  StartOnce(1);
  CDataStore store;
  ASSERT_TRUE(store.Open(DataDir()));
  // Quotes, a semicolon and a comment dash would change the statement if spliced into SQL text;
  // equal values after the read show they are handled as values.
  const std::string title = "Don't say \"never\"; drop table song; --";
  int64_t id = 0;
  ASSERT_TRUE(store.InsertLocalSong(title, "/music/a'b\".mp3", &id));
  ASSERT_TRUE(store.SetSubtitleText("it's \"quoted\""));
  ASSERT_TRUE(store.SetLyricFontName("Font \"X\""));
  std::vector<SongRow> songs;
  ASSERT_TRUE(store.SelectSongs(songs));
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_EQ(songs[0].id, id);
  EXPECT_EQ(songs[0].title, title);
  EXPECT_EQ(songs[0].src, "/music/a'b\".mp3");
  AppSettings settings = Load();
  ASSERT_TRUE(store.LoadOutputSettings(settings, nullptr));
  EXPECT_EQ(settings.output.subtitle.text, "it's \"quoted\"");
  EXPECT_EQ(settings.output.lyric.fontName, "Font \"X\"");
}

TEST_F(DataStoreTest, SongStatementsRoundTrip) {
  StartOnce(1);
  CDataStore store;
  ASSERT_TRUE(store.Open(DataDir()));
  int64_t local = 0, web = 0;
  ASSERT_TRUE(store.InsertLocalSong("Local", "take1.wmv", &local));
  ASSERT_TRUE(store.InsertWebSong(4242, "Web", "Singer", "4242.qmz", "http://127.0.0.1/song?id=4242", &web));
  // Ids come from AUTOINCREMENT, so the later insert gets the larger id.
  EXPECT_GT(web, local);
  bool found = false;
  ASSERT_TRUE(store.FindSongByNetId(4242, found));
  EXPECT_TRUE(found);
  ASSERT_TRUE(store.FindSongByNetId(4243, found));
  EXPECT_FALSE(found);

  std::vector<SongRow> rows;
  ASSERT_TRUE(store.SelectSongs(rows));
  ASSERT_EQ(rows.size(), 2u);
  // The local insert leaves netid unset, so the row counts as local and its singer and url read
  // back as empty strings.
  EXPECT_TRUE(rows[0].IsLocal());
  EXPECT_EQ(rows[0].singer, "");
  EXPECT_EQ(rows[0].url, "");
  // A recording sent to the song list keeps its bare name; it lies in the media folder.
  AppSettings settings = Load();
  EXPECT_EQ(ResolveStoredPath(MediasFolder(settings), rows[0].src), DataDir() + "works/medias/take1.wmv");
  EXPECT_EQ(rows[1].netid, 4242);
  EXPECT_EQ(rows[1].singer, "Singer");
  EXPECT_EQ(rows[1].url, "http://127.0.0.1/song?id=4242");
  // NeedsResume holds while reserved is 0 for a web song; MarkSongDownloaded sets reserved to 1
  // and ends it.
  EXPECT_TRUE(rows[1].NeedsResume());  // an unfinished download is listed and resumed

  ASSERT_TRUE(store.MarkSongDownloaded(web));
  rows.clear();
  ASSERT_TRUE(store.SelectSongs(rows));
  EXPECT_EQ(rows[1].reserved, 1);
  EXPECT_FALSE(rows[1].NeedsResume());

  ASSERT_TRUE(store.DeleteSong(local));
  rows.clear();
  ASSERT_TRUE(store.SelectSongs(rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, web);
  ASSERT_TRUE(store.DeleteAllSongs());
  rows.clear();
  ASSERT_TRUE(store.SelectSongs(rows));
  EXPECT_TRUE(rows.empty());
}

TEST_F(DataStoreTest, RowIdsBeyond32BitsAreAddressedExactly) {
  StartOnce(1);
  CDataStore store;
  ASSERT_TRUE(store.Open(DataDir()));
  const int64_t big = 5000000001;  // truncated to 32 bits this would be 705032705
  // Rows are inserted by raw SQL so that a row exists at the truncated id too; deleting by the
  // full id must remove only the first.
  store.Db().Execute("insert into song values(5000000001, 0, 'big', '', '/a', '', 0)");
  store.Db().Execute("insert into song values(705032705, 0, 'small', '', '/b', '', 0)");
  ASSERT_TRUE(store.DeleteSong(big));
  std::vector<SongRow> rows;
  ASSERT_TRUE(store.SelectSongs(rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "small");
  int64_t next = 0;
  // The picture insert goes into another table and must not disturb the song table's sequence, so
  // the next song id is big + 1.
  ASSERT_TRUE(store.InsertPicture("/p.png", "2026/1/2 3:04", &next));
  ASSERT_TRUE(store.InsertLocalSong("after", "/c", &next));
  EXPECT_EQ(next, big + 1);  // the row id of the insert comes back whole
}

TEST_F(DataStoreTest, PictureAndVideoStatementsRoundTrip) {
  StartOnce(1);
  CDataStore store;
  ASSERT_TRUE(store.Open(DataDir()));
  int64_t p1 = 0, p2 = 0;
  ASSERT_TRUE(store.InsertPicture("/pics/a.jpg", PictureDateNow(), &p1));
  ASSERT_TRUE(store.InsertPicture("snap1.jpg", "2026/12/1 9:05", &p2));
  std::vector<PictureRow> pictures;
  ASSERT_TRUE(store.SelectPictures(pictures));
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[1].date, "2026/12/1 9:05");
  // PictureDateNow is checked only for its separators, since its value depends on the clock.
  EXPECT_NE(pictures[0].date.find('/'), std::string::npos);
  EXPECT_NE(pictures[0].date.find(':'), std::string::npos);
  ASSERT_TRUE(store.DeletePicture(p1));
  pictures.clear();
  ASSERT_TRUE(store.SelectPictures(pictures));
  EXPECT_EQ(pictures.size(), 1u);
  ASSERT_TRUE(store.DeleteAllPictures());
  pictures.clear();
  ASSERT_TRUE(store.SelectPictures(pictures));
  EXPECT_TRUE(pictures.empty());

  std::vector<uint8_t> thumb(kThumbBytes);
  // A non-constant pattern makes a shifted or cut blob unequal to the original.
  for (std::size_t i = 0; i < thumb.size(); ++i) thumb[i] = static_cast<uint8_t>(i * 7);
  int64_t v1 = 0, v2 = 0;
  // An empty vector stores no thumbnail; the row reads back with an empty thumb.
  ASSERT_TRUE(store.InsertVideo("Clip", 0.0, "rec1.wmv", {}, &v1));
  ASSERT_TRUE(store.InsertVideo("Movie", 12.25, "/videos/m.mp4", thumb, &v2));
  std::vector<VideoRow> videos;
  ASSERT_TRUE(store.SelectVideos(videos));
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_TRUE(videos[0].thumb.empty());
  EXPECT_EQ(videos[1].thumb, thumb);
  EXPECT_EQ(videos[1].duration, 12.25);
  AppSettings settings = Load();
  EXPECT_EQ(ResolveStoredPath(MediasFolder(settings), videos[0].src), DataDir() + "works/medias/rec1.wmv");
  EXPECT_EQ(ResolveStoredPath(MediasFolder(settings), videos[1].src), "/videos/m.mp4");

  // UpdateVideoInfo replaces both duration and thumbnail of an existing row in one call.
  ASSERT_TRUE(store.UpdateVideoInfo(v1, 3.5, thumb));
  videos.clear();
  ASSERT_TRUE(store.SelectVideos(videos));
  EXPECT_EQ(videos[0].duration, 3.5);
  EXPECT_EQ(videos[0].thumb, thumb);
  // A thumbnail of another size is refused before anything is written.
  EXPECT_FALSE(store.InsertVideo("Bad", 1, "/x", std::vector<uint8_t>(100), nullptr));
  EXPECT_FALSE(store.LastError().empty());
  ASSERT_TRUE(store.DeleteVideo(v2));
  videos.clear();
  ASSERT_TRUE(store.SelectVideos(videos));
  EXPECT_EQ(videos.size(), 1u);
  ASSERT_TRUE(store.DeleteAllVideos());
  videos.clear();
  ASSERT_TRUE(store.SelectVideos(videos));
  EXPECT_TRUE(videos.empty());
}

TEST_F(DataStoreTest, ThumbnailOfAnotherLengthIsRefusedOnRead) {
  StartOnce(1);
  CDataStore store;
  ASSERT_TRUE(store.Open(DataDir()));
  // Blobs are written around the store through raw statements, with three lengths that the test
  // expects to differ from kThumbBytes.
  for (int bytes : {10, 10799, 10801}) {
    CSqliteStatement stmt = store.Db().Prepare("insert into video values(NULL,'t',1.0,'/v',?1)");
    std::vector<uint8_t> blob(static_cast<std::size_t>(bytes), 0xAB);
    stmt.BindBlob(1, blob.data(), blob.size());
    stmt.Execute();
    CSqliteStatement work = store.Db().Prepare("insert into myvideos values(NULL,'w',1.0,?1)");
    work.BindBlob(1, blob.data(), blob.size());
    work.Execute();
  }
  std::vector<VideoRow> videos;
  ASSERT_TRUE(store.SelectVideos(videos));
  ASSERT_EQ(videos.size(), 3u);
  for (const VideoRow& v : videos) {
    EXPECT_TRUE(v.thumb.empty());
    EXPECT_EQ(v.title, "t");  // the row itself is still listed
  }
  std::vector<VideoWorkRow> works;
  // Reading drops a thumbnail of the wrong length but keeps the row, in both the video and the
  // work lists.
  ASSERT_TRUE(store.SelectVideoWorks(0, works));
  ASSERT_EQ(works.size(), 3u);
  for (const VideoWorkRow& w : works) EXPECT_TRUE(w.thumb.empty());
}

TEST_F(DataStoreTest, WorksListsReadOnlyTheRowsAddedSince) {
  StartOnce(1);
  CDataStore store;
  ASSERT_TRUE(store.Open(DataDir()));
  std::vector<AudioWorkRow> audios;
  std::vector<VideoWorkRow> videos;
  std::vector<PhotoWorkRow> photos;
  int64_t a1 = 0, v1 = 0, ph1 = 0;
  ASSERT_TRUE(store.InsertAudioWork("rec-1", &a1));
  ASSERT_TRUE(store.InsertVideoWork("vid-1", 2.5, std::vector<uint8_t>(kThumbBytes, 9), &v1));
  ASSERT_TRUE(store.InsertPhotoWork("snap-1", &ph1));
  ASSERT_TRUE(store.SelectAudioWorks(0, audios));
  ASSERT_TRUE(store.SelectVideoWorks(0, videos));
  ASSERT_TRUE(store.SelectPhotoWorks(0, photos));
  ASSERT_TRUE(store.InsertAudioWork("rec-2", nullptr));
  ASSERT_TRUE(store.InsertVideoWork("vid-2", 0, {}, nullptr));
  ASSERT_TRUE(store.InsertPhotoWork("snap-2", nullptr));
  // The first argument is the number of rows already held; the call reads only the rows beyond it
  // and appends them, so each list grows from 1 to 2 without repeats.
  ASSERT_TRUE(store.SelectAudioWorks(static_cast<int>(audios.size()), audios));
  ASSERT_TRUE(store.SelectVideoWorks(static_cast<int>(videos.size()), videos));
  ASSERT_TRUE(store.SelectPhotoWorks(static_cast<int>(photos.size()), photos));
  ASSERT_EQ(audios.size(), 2u);
  EXPECT_EQ(audios[1].src, "rec-2");
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_EQ(videos[0].duration, 2.5);
  EXPECT_EQ(videos[0].thumb.size(), kThumbBytes);
  EXPECT_EQ(videos[1].title, "vid-2");
  ASSERT_EQ(photos.size(), 2u);
  EXPECT_EQ(photos[1].title, "snap-2");

  // Deleting by the ids returned on insert leaves only the second row in each of the three work
  // tables.
  ASSERT_TRUE(store.DeleteAudioWork(a1));
  ASSERT_TRUE(store.DeleteVideoWork(v1));
  ASSERT_TRUE(store.DeletePhotoWork(ph1));
  audios.clear();
  videos.clear();
  photos.clear();
  ASSERT_TRUE(store.SelectAudioWorks(0, audios));
  ASSERT_TRUE(store.SelectVideoWorks(0, videos));
  ASSERT_TRUE(store.SelectPhotoWorks(0, photos));
  EXPECT_EQ(audios.size(), 1u);
  EXPECT_EQ(videos.size(), 1u);
  EXPECT_EQ(photos.size(), 1u);
}

TEST_F(DataStoreTest, LyricAndSubtitleSettersChangeTheOneRow) {
  StartOnce(1);
  CDataStore store;
  ASSERT_TRUE(store.Open(DataDir()));
  ASSERT_TRUE(store.SetLyricShow(false));
  ASSERT_TRUE(store.SetLyricFontSize(33));
  ASSERT_TRUE(store.SetLyricTextColor(0x00ABCDEF));
  ASSERT_TRUE(store.SetLyricRollColor(0x00FEDCBA));
  ASSERT_TRUE(store.SetLyricFontName("Sans"));
  EXPECT_EQ(Rows("select * from lyric"),
            (std::vector<std::vector<std::string>>{{"0", "Sans", "33", "11259375", "16702650"}}));
  ASSERT_TRUE(store.SetLyricShow(true));
  EXPECT_EQ(Rows("select show from lyric")[0][0], "1");

  ASSERT_TRUE(store.SetSubtitleShow(true));
  ASSERT_TRUE(store.SetSubtitleFontSize(18));
  ASSERT_TRUE(store.SetSubtitleYPos(0.5));
  ASSERT_TRUE(store.SetSubtitleScrollStep(3));
  ASSERT_TRUE(store.SetSubtitleTextColor(0x0000FF00));
  ASSERT_TRUE(store.SetSubtitleBackColor(0x00000000));
  ASSERT_TRUE(store.SetSubtitleFontName("Mono"));
  ASSERT_TRUE(store.SetSubtitleText("ticker"));
  // yPos is compared inside SQL, giving 1 for equal, so the check does not depend on how the
  // double is printed.
  EXPECT_EQ(Rows("select show, text, fontName, fontSize, clrText, clrBkgnd, yPos = 0.5, scrollStep from subtitles"),
            (std::vector<std::vector<std::string>>{{"1", "ticker", "Mono", "18", "65280", "0", "1", "3"}}));
  ASSERT_TRUE(store.SetSubtitleShow(false));
  EXPECT_EQ(Rows("select show from subtitles")[0][0], "0");
  // Each setter updates the single row; none inserts a second one.
  EXPECT_EQ(Rows("select count(*) from subtitles")[0][0], "1");
}

TEST_F(DataStoreTest, EffectsChooseUpdatesOrInsertsPerType) {
  StartOnce(1);
  CDataStore store;
  ASSERT_TRUE(store.Open(DataDir()));
  ASSERT_TRUE(store.ChooseEffect("frame", "gold"));
  ASSERT_TRUE(store.ChooseEffect("hat", "santa"));
  // A second choice for a type that already has a row replaces its name; the row keeps its place
  // before the hat row.
  ASSERT_TRUE(store.ChooseEffect("frame", "silver"));
  std::vector<EffectRow> rows;
  ASSERT_TRUE(store.SelectEffects(rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].type, "frame");
  EXPECT_EQ(rows[0].name, "silver");
  EXPECT_EQ(rows[1].name, "santa");
  ASSERT_TRUE(store.RemoveEffect("frame"));
  rows.clear();
  ASSERT_TRUE(store.SelectEffects(rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "hat");
  ASSERT_TRUE(store.ClearEffects());
  rows.clear();
  ASSERT_TRUE(store.SelectEffects(rows));
  EXPECT_TRUE(rows.empty());
}

// A locale whose decimal separator is a comma; built at build time, so it exists whatever
// locales the machine carries.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    // LOCPATH points the C library at the locale built with the tests, so the setlocale call below
    // finds it.
    setenv("LOCPATH", SUITE_TEST_LOCALES, 1);
    m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~DecimalCommaLocale() {
    // The C locale is restored before LOCPATH is removed, so later tests format numbers with a dot
    // again.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
  // Both conditions are needed: a locale that loads but keeps a dot as separator would make the
  // test prove nothing.
  bool Ok() const { return m_ok && std::localeconv()->decimal_point[0] == ','; }

 private:
  bool m_ok = false;
};

TEST_F(DataStoreTest, DoublesSurviveALocaleWithADecimalComma) {
  StartOnce(1);
  DecimalCommaLocale locale;
  ASSERT_TRUE(locale.Ok()) << "the test locale was not built";
  CDataStore store;
  ASSERT_TRUE(store.Open(DataDir()));
  ASSERT_TRUE(store.SetSubtitleYPos(0.5));
  int64_t id = 0;
  ASSERT_TRUE(store.InsertVideo("v", 123.456, "/v", {}, &id));
  ASSERT_TRUE(store.UpdateVideoInfo(id, 7.25, {}));
  AppSettings settings = Load();
  ASSERT_TRUE(store.LoadOutputSettings(settings, nullptr));
  // Equal values, and the real type checked below, show the store passes doubles to SQLite without
  // formatting them through the current locale.
  EXPECT_EQ(settings.output.subtitle.yPos, 0.5);
  std::vector<VideoRow> videos;
  ASSERT_TRUE(store.SelectVideos(videos));
  EXPECT_EQ(videos.at(0).duration, 7.25);
  EXPECT_EQ(Rows("select typeof(yPos) from subtitles")[0][0], "real");
}

// ---- a data.db that cannot be used ----

TEST_F(DataStoreTest, UnopenableDatabaseFailsWithAMessageAndKeepsLists) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> prepare;
  };
  // Each case spoils the path differently: a folder where the file should be, a file of 4096 bytes
  // that is not a database, and no data folder at all.
  const Case cases[] = {
      {"folder in its place", [](const std::string& p) { std::filesystem::create_directories(p + "/inner"); }},
      {"not a database",
       [](const std::string& p) { ASSERT_TRUE(platform::WriteFileAtomic(p, std::string(4096, 'x'))); }},
      {"data folder missing", [](const std::string& p) { std::filesystem::remove_all(platform::FolderOf(p)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(DataDir());
    ASSERT_TRUE(platform::CreateDirectories(DataDir()));
    c.prepare(DataDir() + "data.db");
    AppSettings settings = Load();
    // The folder is removed again after Load and dataDir is pinned, so Open meets a missing folder
    // whatever Load did to the disk.
    if (std::string(c.name) == "data folder missing") {
      std::filesystem::remove_all(DataDir());
      settings.dataDir = DataDir();
    }
    CDataStore store;
    EXPECT_FALSE(store.Open(settings.dataDir));
    EXPECT_FALSE(store.IsOpen());
    // The message names the file, so the user can tell which file failed.
    EXPECT_NE(store.LastError().find("data.db"), std::string::npos) << store.LastError();

    std::vector<std::string> excluded{"kept"};
    // Each call on an unopened store returns false and leaves the caller's vectors as they were.
    EXPECT_FALSE(store.LoadExcluded(excluded));
    EXPECT_EQ(excluded, std::vector<std::string>{"kept"});
    std::vector<SongRow> songs(1);
    EXPECT_FALSE(store.SelectSongs(songs));
    EXPECT_EQ(songs.size(), 1u);
    EXPECT_FALSE(store.InsertLocalSong("t", "/s", nullptr));
    EXPECT_FALSE(store.LastError().empty());

    // The engine still gets a complete style: the defaults for the output size.
    RecordingCore core;
    // Even on failure the settings fall back to the HD defaults, for example lyric size 40, and
    // the engine still gets one lyric style.
    EXPECT_FALSE(store.LoadOutputSettings(settings, &core));
    EXPECT_EQ(settings.output.lyric.fontSize, 40);
    EXPECT_EQ(core.lyricStyles.size(), 1u);
  }
}

TEST_F(DataStoreTest, ReadOnlyDatabaseRefusesWritesAndKeepsTheRows) {
  StartOnce(1);
  CDataStore store;
  ASSERT_TRUE(store.Open(DataDir()));
  ASSERT_TRUE(store.InsertLocalSong("one", "/one", nullptr));
  // query_only makes SQLite refuse writes on this connection while reads keep working.
  store.Db().Execute("pragma query_only=1");  // the same refusal a read-only file gives
  EXPECT_FALSE(store.InsertLocalSong("two", "/two", nullptr));
  EXPECT_NE(store.LastError().find("readonly"), std::string::npos) << store.LastError();
  // A delete is refused too, and the select after it still finds the first row.
  EXPECT_FALSE(store.DeleteAllSongs());
  std::vector<SongRow> songs;
  ASSERT_TRUE(store.SelectSongs(songs));
  ASSERT_EQ(songs.size(), 1u);

  if (geteuid() != 0) {  // the file mode binds everybody but root
    // The store is closed before the mode changes, so the new connection opens the file under
    // read-only permissions; Open still succeeds and only the write fails.
    store.Close();
    std::filesystem::permissions(DataDir() + "data.db", std::filesystem::perms::owner_read);
    CDataStore readOnly;
    ASSERT_TRUE(readOnly.Open(DataDir()));
    EXPECT_FALSE(readOnly.InsertLocalSong("three", "/three", nullptr));
    EXPECT_FALSE(readOnly.LastError().empty());
  }
}

TEST_F(DataStoreTest, FirstUseDefaultsAreAllOrNothing) {
  AppSettings settings = Load();
  CDataStore store;
  ASSERT_TRUE(store.Open(settings.dataDir));
  // A trigger that fails the fifth default keyword stands in for a disk that fills half-way.
  store.Db().Execute(
      "create trigger fail_fifth before insert on excluded when (select count(*) from excluded) = 4 "
      "begin select raise(abort, 'disk is full'); end");
  std::vector<std::string> excluded;
  // The defaults are written in one transaction: the abort at the fifth row undoes the first four,
  // the table stays empty and the caller's vector is untouched.
  EXPECT_FALSE(store.LoadExcluded(excluded));
  EXPECT_TRUE(excluded.empty());
  EXPECT_NE(store.LastError().find("disk is full"), std::string::npos);
  EXPECT_EQ(store.Db().QueryInt("select count(*) from excluded"), 0);
  store.Db().Execute("drop trigger fail_fifth");
  // With the trigger gone, the next call finds the table empty and inserts all seven defaults
  // again.
  EXPECT_TRUE(store.LoadExcluded(excluded));
  EXPECT_EQ(excluded.size(), 7u);
}

TEST_F(DataStoreTest, FullDiskFailsTheWriteAndKeepsEarlierRows) {
  StartOnce(1);
  CDataStore store;
  ASSERT_TRUE(store.Open(DataDir()));
  // Allowing two pages more than the file now has fills the database after a few thumbnail rows,
  // much sooner than twenty inserts.
  const int64_t pages = store.Db().QueryInt("pragma page_count");
  store.Db().QueryInt(("pragma max_page_count=" + std::to_string(pages + 2)).c_str());
  std::vector<uint8_t> thumb(kThumbBytes, 1);
  int inserted = 0;
  bool failed = false;
  for (int i = 0; i < 20 && !failed; ++i) {
    if (store.InsertVideo("v" + std::to_string(i), 1, "/v", thumb, nullptr))
      ++inserted;
    else
      failed = true;
  }
  ASSERT_TRUE(failed);
  EXPECT_NE(store.LastError().find("full"), std::string::npos) << store.LastError();
  std::vector<VideoRow> videos;
  ASSERT_TRUE(store.SelectVideos(videos));
  // Every insert that reported success is stored and the failed one left nothing, so the count
  // matches exactly.
  EXPECT_EQ(static_cast<int>(videos.size()), inserted);
}

// ---- the access layer ----

TEST(SqliteDb, ColumnPastTheRowIsAnErrorWithItsCode) {
  CSqliteDb db;
  db.Open(":memory:");
  CSqliteStatement stmt = db.Prepare("select 1, 'two'");
  ASSERT_TRUE(stmt.Step());
  EXPECT_EQ(stmt.GetInt(0), 1);
  EXPECT_EQ(stmt.GetText(1), "two");
  try {
    // Column 2 is past the two columns of the row; the wrapper throws CDbError with SQLITE_RANGE.
    stmt.GetInt(2);
    FAIL() << "no error";
  } catch (const CDbError& e) {
    EXPECT_EQ(e.Code(), SQLITE_RANGE);
  }
  EXPECT_THROW(stmt.GetText(-1), CDbError);
  try {
    // Execute throws on a statement that fails to prepare, carrying SQLite's code and message.
    db.Execute("select * from nowhere");
    FAIL() << "no error";
  } catch (const CDbError& e) {
    EXPECT_EQ(e.Code(), SQLITE_ERROR);
    EXPECT_NE(std::string(e.what()).find("no such table: nowhere"), std::string::npos);
  }
}

TEST(SqliteDb, BlobIsCopiedWhenBoundAndNullsReadAsZero) {
  CSqliteDb db;
  db.Open(":memory:");
  db.Execute("create table t(b BLOB, i INTEGER, d DOUBLE, s TEXT)");
  CSqliteStatement insert = db.Prepare("insert into t values(?1, NULL, NULL, NULL)");
  {
    std::vector<uint8_t> data{1, 2, 3};
    insert.BindBlob(1, data.data(), data.size());
    data.assign(3, 0xEE);  // changed after binding: what was bound must be stored
  }
  insert.Execute();
  CSqliteStatement select = db.Prepare("select * from t");
  ASSERT_TRUE(select.Step());
  EXPECT_EQ(select.GetBlob(0), (std::vector<uint8_t>{1, 2, 3}));
  // NULL reads as 0, 0.0 and an empty string; IsNull still tells a NULL from an empty value.
  EXPECT_EQ(select.GetInt(1), 0);
  EXPECT_EQ(select.GetDouble(2), 0.0);
  EXPECT_EQ(select.GetText(3), "");
  EXPECT_TRUE(select.IsNull(3));
  // Step returns false after the last row.
  EXPECT_FALSE(select.Step());
}

TEST(SqliteDb, TransactionRollsBackWhenNotCommitted) {
  CSqliteDb db;
  db.Open(":memory:");
  db.Execute("create table t(x)");
  try {
    CSqliteTransaction tr(db);
    db.Execute("insert into t values(1)");
    // The failing statement throws before Commit, and the transaction object rolls back when it
    // leaves scope, removing the first insert too.
    db.Execute("insert into nowhere values(2)");
    tr.Commit();
  } catch (const CDbError&) {
  }
  EXPECT_EQ(db.QueryInt("select count(*) from t"), 0);
  {
    CSqliteTransaction tr(db);
    db.Execute("insert into t values(1)");
    // A committed transaction keeps its row once the object is destroyed.
    tr.Commit();
  }
  EXPECT_EQ(db.QueryInt("select count(*) from t"), 1);
}

}  // namespace
}  // namespace lumaview
