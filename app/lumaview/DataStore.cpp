/*
 * Keeps the program's user data in one SQLite file through CDataStore, which wraps a CSqliteDb
 * connection. Open must come first: it opens the file and creates any table in kTables that is not
 * there yet. Every later operation goes through Run, which checks that the connection is open,
 * turns a CDbError into false plus a LastError text, and lets the caller see a result only when
 * the whole body succeeded. Write and Select build on Run: they prepare a statement, bind values
 * as ?1, ?2, … and then execute it or read its rows. LoadOutputSettings reads the lyric and
 * subtitle rows, writing them on first use, and then passes them to the engine through
 * HandStylesToEngine.
 */
#include "app/lumaview/DataStore.h"

#include <cstring>
#include <iterator>
#include <type_traits>

#include "Common/LogWriter.h"
#include "engine/interfaces/ICore.h"
#include "platform/base/text.h"
#include "platform/base/time.h"

namespace lumaview {
namespace {

// One table: the name looked up in sqlite_master and the statement that is run only when no table
// of that name exists.
struct TableDef {
  const char* name;
  const char* create;
};

// The tables in the order they are checked, each with the exact statement that creates it.
const TableDef kTables[] = {
    {"excluded", "create table excluded(key VARCHAR(256))"},
    {"song",
     "create table song(id INTEGER PRIMARY KEY AUTOINCREMENT, netid INTEGER, title VARCHAR(256), singer "
     "VARCHAR(256), src VARCHAR(260),\t\t\t\t\t\t\turl VARCHAR(512), reserved INTEGER)"},
    {"picture", "create table picture(id INTEGER PRIMARY KEY AUTOINCREMENT, src VARCHAR(260), date VARCHAR(20))"},
    {"video",
     "create table video(id INTEGER PRIMARY KEY AUTOINCREMENT, title VARCHAR(256), duration DOUBLE, src "
     "VARCHAR(260), thumb BLOB)"},
    {"myaudios", "create table myaudios(id INTEGER PRIMARY KEY AUTOINCREMENT, src VARCHAR(260))"},
    {"myvideos",
     "create table myvideos(id INTEGER PRIMARY KEY AUTOINCREMENT, title VARCHAR(256), duration DOUBLE, thumb BLOB)"},
    {"myphotos", "create table myphotos(id INTEGER PRIMARY KEY AUTOINCREMENT, title VARCHAR(256))"},
    {"lyric", "create table lyric(show INTEGER, fontName VARCHAR(32), fontSize INTEGER, clrText INTEGER, clrRoll INTEGER)"},
    {"subtitles",
     "create table subtitles(show INTEGER, text VARCHAR(256), fontName VARCHAR(32), fontSize INTEGER, clrText "
     "INTEGER, clrBkgnd INTEGER, yPos DOUBLE, scrollStep INTEGER)"},
    {"effects", "create table effects(type VARCHAR(32), name VARCHAR(32))"},
};

// The font name that both default styles start with.
constexpr const char* kDefaultFontName = "黑体";

// Default font sizes follow hdOutput only; these are also the sizes written back when
// settings.outputUpdated is set.
int LyricSizeFor(const AppSettings& s) { return s.hdOutput ? 40 : 20; }
int SubtitleSizeFor(const AppSettings& s) { return s.hdOutput ? 24 : 14; }

// The lyric style stored on first use and used when loading fails; show is 1, so lyrics start
// enabled.
LyricStyle DefaultLyric(const AppSettings& s) {
  LyricStyle l;
  l.show = 1;
  l.fontName = kDefaultFontName;
  l.fontSize = LyricSizeFor(s);
  l.clrText = 14281197;  // 0xD9E9ED
  l.clrRoll = 13514539;  // 0xCE372B
  return l;
}

// The subtitle style stored on first use and used when loading fails; show is 0 and yPos is 0.0,
// so HandStylesToEngine passes top 0 without measuring.
SubtitleStyle DefaultSubtitle(const AppSettings& s) {
  SubtitleStyle t;
  t.show = 0;
  t.fontName = kDefaultFontName;
  t.fontSize = SubtitleSizeFor(s);
  t.clrText = 0xFF0000;
  t.clrBkgnd = 0xFFFFFF;
  t.yPos = 0.0;
  t.scrollStep = -3;
  return t;
}

// A COLORREF (0x00BBGGRR) as the text operations' record with the given alpha.
TextColor FromColorRef(uint8_t alpha, uint32_t colorref) {
  // The alpha comes first, then the low, middle and high bytes; for example 0x00CE372B gives
  // alpha, 0x2B, 0x37, 0xCE.
  return TextColor{alpha, static_cast<uint8_t>(colorref & 0xFF), static_cast<uint8_t>((colorref >> 8) & 0xFF),
                   static_cast<uint8_t>((colorref >> 16) & 0xFF)};
}

// A stored thumbnail is drawn straight from its bytes, so only the exact size is accepted.
std::vector<uint8_t> ReadThumb(const CSqliteStatement& stmt, int column, int64_t id, const char* table) {
  // A NULL column is read as no thumbnail, and it is not logged.
  if (stmt.IsNull(column)) return {};
  int bytes = stmt.GetBytes(column);
  // The row itself is still returned when its thumbnail is refused; only the thumb field is left
  // empty, and the reason is logged with the table and row id.
  if (bytes != static_cast<int>(kThumbBytes)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "table %s row %lld: thumbnail of %d bytes refused (expected %zu)\n", table,
              static_cast<long long>(id), bytes, kThumbBytes);
    return {};
  }
  return stmt.GetBlob(column);
}

// A thumbnail to bind: its bytes as a blob, or NULL when there is none.
struct Thumb {
  // Holds only a reference, so a Thumb must not outlive the vector it was built from; each caller
  // builds it inside the same call expression.
  const std::vector<uint8_t>& bytes;
};

void BindValue(CSqliteStatement& stmt, int index, const std::string& text) { stmt.BindText(index, text); }
void BindValue(CSqliteStatement& stmt, int index, double value) { stmt.BindDouble(index, value); }
// An empty vector is stored as NULL rather than as a zero-length blob, which ReadThumb then reads
// back as empty.
void BindValue(CSqliteStatement& stmt, int index, const Thumb& thumb) {
  if (thumb.bytes.empty())
    stmt.BindNull(index);
  else
    stmt.BindBlob(index, thumb.bytes.data(), thumb.bytes.size());
}
// Any integral type, including bool and the uint32_t colours, is widened to int64_t, so a COLORREF
// above 0x7FFFFFFF keeps its value. The enable_if keeps doubles and strings on their own
// overloads.
template <class Integer, class = std::enable_if_t<std::is_integral_v<Integer>>>
void BindValue(CSqliteStatement& stmt, int index, Integer value) {
  stmt.BindInt(index, static_cast<int64_t>(value));
}

template <class... Values>
void BindAll(CSqliteStatement& stmt, const Values&... values) {
  // The comma fold runs left to right, so the nth value is bound to ?n. With no values, nothing is
  // bound and index stays unused.
  int index = 1;
  (BindValue(stmt, index++, values), ...);
}

}  // namespace

// Only the minute is padded: 9:05 in the morning gives "…/… 9:05", while month, day and hour have
// no leading zero.
std::string PictureDateNow() {
  platform::SystemTime t = platform::GetLocalTime();
  return platform::Format("%d/%d/%d %d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
}

// Catches only CDbError; any other exception leaves through the caller. m_lastError is set on each
// failure but is not cleared on success, so it describes the latest failure only.
template <class Body>
bool CDataStore::Run(const char* what, Body body) {
  if (!m_db.IsOpen()) {
    m_lastError = platform::Format("用户数据库没有打开（%s）", what);
    return false;
  }
  try {
    body();
    return true;
  } catch (const CDbError& e) {
    m_lastError = platform::Format("用户数据库出错（%s）：%s", what, e.what());
    LOG_WRITE(LOG_LEVEL_ERROR, "data store: %s failed: %s\n", what, e.what());
    return false;
  }
}

// Prepares, binds and executes one statement inside Run, so a closed store or an SQLite error
// gives false with LastError set.
template <class... Values>
bool CDataStore::Write(const char* what, const char* sql, int64_t* id, const Values&... values) {
  return Run(what, [&] {
    CSqliteStatement stmt = m_db.Prepare(sql);
    BindAll(stmt, values...);
    stmt.Execute();
    // Read right after Execute on the same connection. Only inserts pass a non-null id; updates
    // and deletes pass nullptr.
    if (id) *id = m_db.LastInsertRowId();
  });
}

// Rows are read into a local vector and moved into `rows` only after Step has returned false with
// no error. A failure partway through therefore leaves the caller's vector exactly as it was.
template <class Row, class Read>
bool CDataStore::Select(const char* what, const char* sql, std::initializer_list<int64_t> params, Read read,
                        std::vector<Row>& rows) {
  std::vector<Row> loaded;
  bool ok = Run(what, [&] {
    CSqliteStatement stmt = m_db.Prepare(sql);
    int index = 1;
    // Parameters are integers only and are bound in list order; an empty list binds nothing.
    for (int64_t v : params) stmt.BindInt(index++, v);
    while (stmt.Step()) loaded.push_back(read(stmt));
  });
  // The caller's list changes only when the whole walk succeeded.
  if (ok) rows.insert(rows.end(), std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));
  return ok;
}

// A thumbnail must be empty or exactly kThumbBytes (10800). A wrong size fails here with LastError
// set, before the database is touched and without checking that it is open.
bool CDataStore::CheckThumb(const std::vector<uint8_t>& thumb) {
  if (thumb.empty() || thumb.size() == kThumbBytes) return true;
  m_lastError = platform::Format("缩略图大小不对：%zu 字节", thumb.size());
  return false;
}

// ---- opening and first use ----

void CDataStore::CreateMissingTables() {
  // Each table is checked one by one and created only when missing. A table that already exists
  // keeps its columns even if they differ from kTables. Errors are not caught here and reach Open.
  for (const TableDef& table : kTables) {
    CSqliteStatement exists = m_db.Prepare("select count(*) from sqlite_master where type='table' and name=?1");
    exists.BindText(1, table.name);
    // No result row is counted as 0, so the create statement runs.
    int64_t count = exists.Step() ? exists.GetInt64(0) : 0;
    if (count < 1) m_db.Execute(table.create);
  }
}

// The busy timeout is set before any table check, so the first statements already wait up to
// kBusyTimeoutMs for a lock.
bool CDataStore::Open(const std::string& dataDir) {
  // Plain concatenation: dataDir must already end with a path separator.
  const std::string path = dataDir + "data.db";
  try {
    m_db.Open(path);
    m_db.SetBusyTimeout(kBusyTimeoutMs);
    CreateMissingTables();
    return true;
  } catch (const CDbError& e) {
    m_lastError = platform::Format("无法打开用户数据库 %s：%s", path.c_str(), e.what());
    LOG_WRITE(LOG_LEVEL_ERROR, "data store: cannot open %s: %s\n", path.c_str(), e.what());
    // The connection is closed after any failure, so a failed Open leaves the store closed. An
    // error from Close is swallowed, so the text of the first error stays in LastError.
    try {
      m_db.Close();
    } catch (const CDbError&) {
    }
    return false;
  }
}

// Unlike the other operations this does not go through Run, so closing a store that is not open
// does not report "not open" here.
bool CDataStore::Close() {
  try {
    m_db.Close();
    return true;
  } catch (const CDbError& e) {
    m_lastError = platform::Format("无法关闭用户数据库：%s", e.what());
    return false;
  }
}

bool CDataStore::LoadExcluded(std::vector<std::string>& excluded) {
  std::vector<std::string> loaded;
  // The defaults are written only when the table has no rows; once the table has any row, the
  // stored keywords are returned as they are.
  bool ok = Run("load excluded", [&] {
    CSqliteStatement select = m_db.Prepare("select * from excluded");
    while (select.Step()) loaded.push_back(select.GetText(0));
    if (!loaded.empty()) return;
    // All default keywords are inserted in one transaction; Commit is reached only when every
    // insert succeeded.
    CSqliteTransaction transaction(m_db);
    CSqliteStatement insert = m_db.Prepare("insert into excluded(key) values(?1)");
    for (const std::string& keyword : SplitKeywords(kDefaultExcluded)) {
      insert.BindText(1, keyword);
      insert.Execute();
      // Reset lets the same prepared insert run again with the next keyword bound.
      insert.Reset();
      loaded.push_back(keyword);
    }
    transaction.Commit();
  });
  if (ok) excluded.insert(excluded.end(), loaded.begin(), loaded.end());
  return ok;
}

// Runs inside the transaction opened by LoadOutputSettings; its errors are thrown to that Run.
// Only the first row is read, which fits the single-row tables.
void CDataStore::LoadLyricRow(AppSettings& settings) {
  LyricStyle& lyric = settings.output.lyric;
  CSqliteStatement select = m_db.Prepare("select * from lyric");
  // On first use the row is built from DefaultLyric, whose font size already matches the current
  // output, so no outputUpdated step is needed on this path.
  if (!select.Step()) {
    lyric = DefaultLyric(settings);
    CSqliteStatement insert = m_db.Prepare("insert into lyric values(1,?1,?2,?3,?4)");
    BindAll(insert, lyric.fontName, lyric.fontSize, lyric.clrText, lyric.clrRoll);
    insert.Execute();
    return;
  }
  LyricStyle row;
  row.show = select.GetInt(0);
  row.fontName = select.GetText(1);
  row.fontSize = select.GetInt(2);
  row.clrText = static_cast<uint32_t>(select.GetInt(3));
  row.clrRoll = static_cast<uint32_t>(select.GetInt(4));
  // The select is reset before the update below, so the read on the lyric table is finished before
  // the same table is written.
  select.Reset();
  // After an output size change only the font size is replaced; the stored colours and font name
  // stay.
  if (settings.outputUpdated) {
    row.fontSize = LyricSizeFor(settings);
    CSqliteStatement update = m_db.Prepare("update lyric set fontSize=?1");
    update.BindInt(1, row.fontSize);
    update.Execute();
  }
  lyric = row;
}

// Works the same way as LoadLyricRow, for the eight columns of the subtitles table.
void CDataStore::LoadSubtitleRow(AppSettings& settings) {
  SubtitleStyle& subtitle = settings.output.subtitle;
  CSqliteStatement select = m_db.Prepare("select * from subtitles");
  if (!select.Step()) {
    subtitle = DefaultSubtitle(settings);
    // Writes show 0 and an empty text as literals; the other six columns are bound in the order of
    // the table's columns.
    CSqliteStatement insert = m_db.Prepare("insert into subtitles values(0,'',?1,?2,?3,?4,?5,?6)");
    BindAll(insert, subtitle.fontName, subtitle.fontSize, subtitle.clrText, subtitle.clrBkgnd, subtitle.yPos,
            subtitle.scrollStep);
    insert.Execute();
    return;
  }
  SubtitleStyle row;
  row.show = select.GetInt(0);
  row.text = select.GetText(1);
  row.fontName = select.GetText(2);
  row.fontSize = select.GetInt(3);
  row.clrText = static_cast<uint32_t>(select.GetInt(4));
  row.clrBkgnd = static_cast<uint32_t>(select.GetInt(5));
  row.yPos = select.GetDouble(6);
  row.scrollStep = select.GetInt(7);
  select.Reset();
  if (settings.outputUpdated) {
    row.fontSize = SubtitleSizeFor(settings);
    CSqliteStatement update = m_db.Prepare("update subtitles set fontSize=?1");
    update.BindInt(1, row.fontSize);
    update.Execute();
  }
  subtitle = row;
}

// Both rows are read in one transaction, so either both are loaded or, on failure, both fall back
// to the defaults. The engine is updated in either case.
bool CDataStore::LoadOutputSettings(AppSettings& settings, ICore* core, const TextHeightFn& textHeight) {
  // Read into a copy: on failure the in-memory settings get the defaults, never a half row.
  AppSettings loaded = settings;
  bool ok = Run("load lyric and subtitle settings", [&] {
    CSqliteTransaction transaction(m_db);
    LoadLyricRow(loaded);
    LoadSubtitleRow(loaded);
    transaction.Commit();
  });
  if (ok) {
    settings.output.lyric = loaded.output.lyric;
    settings.output.subtitle = loaded.output.subtitle;
  } else {
    // The defaults are computed from `settings`, which the copy came from, so they follow its
    // hdOutput.
    settings.output.lyric = DefaultLyric(settings);
    settings.output.subtitle = DefaultSubtitle(settings);
  }
  // The engine always receives the values now in settings.output, even after a database failure.
  if (core) HandStylesToEngine(settings, *core, textHeight);
  // The size change counts as applied only once the rows carry the new font sizes.
  if (ok && settings.outputUpdated) CommitOutputSizeChange(settings);
  return ok;
}

// Computes a top line in pixels and divides it by the output height. It returns 0 when the height
// or reqWidth is not positive, which also keeps the division below from running with a zero
// divisor.
float SubtitleTop(const AppSettings& settings, int textHeight, int reqWidth, int reqHeight) {
  const int width = settings.output.outputWidth;
  const int height = settings.output.outputHeight;
  if (height <= 0 || reqWidth <= 0) return 0.0f;
  const int band = width * reqHeight / reqWidth;  // height of the picture the viewer shows
  const double yPos = settings.output.subtitle.yPos;
  int y;
  // Only exactly 0.5 and exactly 1.0 are special cases. Example with a 640 x 600 output, a 400 x
  // 300 request and a textHeight of 20: band = 480; 0.5 gives (600-24)/2 = 288, so 0.48; 1.0 gives
  // 600-60-20-4 = 516, so 0.86; any other value gives 60, so 0.1.
  if (yPos == 0.5)
    y = (height - textHeight - 4) / 2;
  else if (yPos == 1.0)
    y = height - (height - band) / 2 - textHeight - 4;
  else
    y = (height - band) / 2;
  return static_cast<float>(y) / static_cast<float>(height);
}

// Passes the stored styles to the engine. It also overwrites out.virtualCameraName whenever the
// engine reports a name.
void HandStylesToEngine(AppSettings& settings, ICore& core, const CDataStore::TextHeightFn& textHeight) {
  OutputSettings& out = settings.output;
  // The engine writes UTF-8; the name is kept to what the settings dialog can hold.
  char name[kVirtualCameraNameUnits * 3 + 1] = {};
  if (core.GetVirtualCameraName(name, sizeof name)) {
    // The last byte is forced to zero even if the engine filled the whole buffer, so the name is
    // always terminated before it is cut to kVirtualCameraNameUnits UTF-16 units.
    name[sizeof name - 1] = 0;
    out.virtualCameraName = std::string(platform::CutToUtf16Units(name, kVirtualCameraNameUnits));
  }
  core.SetLeadVocal(1);

  const LyricStyle& lyric = out.lyric;
  // Only the value 1 enables the lyric; any other stored value disables it.
  core.SetLyricEnabled(lyric.show == 1 ? 1 : 0);
  const TextColor lyricText = FromColorRef(255, lyric.clrText);
  const TextColor lyricRoll = FromColorRef(255, lyric.clrRoll);
  const TextColor outline{220, 0, 0, 0};
  const TextColor pastOutline{220, 228, 244, 255};
  // The outline width follows hdOutput, 5 or 3.
  core.TextSetLyricStyle(lyric.fontName.c_str(), static_cast<uint32_t>(lyric.fontSize), 1, &lyricText, &lyricRoll,
                         settings.hdOutput ? 5 : 3, &outline, &pastOutline);

  const SubtitleStyle& subtitle = out.subtitle;
  float top = static_cast<float>(subtitle.yPos);
  // Zero and negative yPos values are passed through unchanged. Only a positive value is turned
  // into a fraction by SubtitleTop, using the measured text height, or the font size when no
  // measuring function is given.
  if (subtitle.yPos > 0) {
    // At start the viewer's size is not known yet: the usual 400 x 300 stands in for it.
    int a = textHeight ? textHeight(subtitle.fontName, subtitle.fontSize) : subtitle.fontSize;
    top = SubtitleTop(settings, a, 400, 300);
  }
  core.TextSetSubtitle(subtitle.text.c_str(), top, subtitle.scrollStep, 1);
  const TextColor subText = FromColorRef(255, subtitle.clrText);
  // The background is drawn with alpha 160, so it is part-transparent, while the text uses 255.
  const TextColor subBack = FromColorRef(160, subtitle.clrBkgnd);
  core.TextSetSubtitleStyle(subtitle.fontName.c_str(), static_cast<uint32_t>(subtitle.fontSize), 0, &subText,
                            &subBack);
  core.SetSubtitleEnabled(subtitle.show == 1 ? 1 : 0);
}

// ---- song ----

namespace {

// Columns are read by position in the order of the create statement in kTables, which "select *"
// returns.
SongRow ReadSong(const CSqliteStatement& stmt) {
  SongRow r;
  r.id = stmt.GetInt64(0);
  r.netid = stmt.GetInt64(1);
  r.title = stmt.GetText(2);
  r.singer = stmt.GetText(3);
  r.src = stmt.GetText(4);
  r.url = stmt.GetText(5);
  r.reserved = stmt.GetInt(6);
  return r;
}

VideoRow ReadVideo(const CSqliteStatement& stmt) {
  VideoRow r;
  r.id = stmt.GetInt64(0);
  r.title = stmt.GetText(1);
  r.duration = stmt.GetDouble(2);
  r.src = stmt.GetText(3);
  // A refused or NULL thumbnail leaves thumb empty while the rest of the row is kept.
  r.thumb = ReadThumb(stmt, 4, r.id, "video");
  return r;
}

VideoWorkRow ReadVideoWork(const CSqliteStatement& stmt) {
  VideoWorkRow r;
  r.id = stmt.GetInt64(0);
  r.title = stmt.GetText(1);
  r.duration = stmt.GetDouble(2);
  r.thumb = ReadThumb(stmt, 3, r.id, "myvideos");
  return r;
}

}  // namespace

bool CDataStore::SelectSongs(std::vector<SongRow>& rows) {
  return Select("select songs", "select * from song", {}, ReadSong, rows);
}

// Only the id column is read. found is written only on success, so on failure it keeps its earlier
// value.
bool CDataStore::FindSongByNetId(int64_t netid, bool& found) {
  std::vector<int64_t> ids;
  if (!Select("find song", "select * from song where netid=?1", {netid},
              [](const CSqliteStatement& stmt) { return stmt.GetInt64(0); }, ids))
    return false;
  found = !ids.empty();
  return true;
}

bool CDataStore::InsertLocalSong(const std::string& title, const std::string& src, int64_t* id) {
  // A local song is stored with netid 0 and reserved 0, which is what SongRow::IsLocal tests.
  return Write("insert song", "insert into song values(NULL,0,?1,'',?2,'',0)", id, title, src);
}

bool CDataStore::InsertWebSong(int64_t netid, const std::string& title, const std::string& singer,
                               const std::string& src, const std::string& url, int64_t* id) {
  return Write("insert song", "insert into song values(NULL,?1,?2,?3,?4,?5,0)", id, netid, title, singer, src, url);
}

// Sets reserved to 1, after which SongRow::NeedsResume is false for the row.
bool CDataStore::MarkSongDownloaded(int64_t id) {
  return Write("update song", "update song set reserved=1 where id=?1", nullptr, id);
}
bool CDataStore::DeleteSong(int64_t id) { return Write("delete song", "delete from song where id=?1", nullptr, id); }
bool CDataStore::DeleteAllSongs() { return Write("clear songs", "delete from song", nullptr); }

// ---- picture ----

bool CDataStore::SelectPictures(std::vector<PictureRow>& rows) {
  return Select("select pictures", "select * from picture", {},
                [](const CSqliteStatement& stmt) {
                  return PictureRow{stmt.GetInt64(0), stmt.GetText(1), stmt.GetText(2)};
                },
                rows);
}

bool CDataStore::InsertPicture(const std::string& src, const std::string& date, int64_t* id) {
  return Write("insert picture", "insert into picture values(NULL,?1,?2)", id, src, date);
}

bool CDataStore::DeletePicture(int64_t id) {
  return Write("delete picture", "delete from picture where id=?1", nullptr, id);
}
bool CDataStore::DeleteAllPictures() { return Write("clear pictures", "delete from picture", nullptr); }

// ---- video ----

bool CDataStore::SelectVideos(std::vector<VideoRow>& rows) {
  return Select("select videos", "select * from video", {}, ReadVideo, rows);
}

bool CDataStore::InsertVideo(const std::string& title, double duration, const std::string& src,
                             const std::vector<uint8_t>& thumb, int64_t* id) {
  // The && means a thumbnail of the wrong size is refused before any statement runs.
  return CheckThumb(thumb) &&
         Write("insert video", "insert into video values(NULL,?1,?2,?3,?4)", id, title, duration, src, Thumb{thumb});
}

bool CDataStore::UpdateVideoInfo(int64_t id, double duration, const std::vector<uint8_t>& thumb) {
  // The values are bound in the order of their placeholders: duration ?1, thumb ?2, id ?3.
  return CheckThumb(thumb) && Write("update video", "update video set duration=?1, thumb=?2 where id=?3", nullptr,
                                    duration, Thumb{thumb}, id);
}

bool CDataStore::DeleteVideo(int64_t id) { return Write("delete video", "delete from video where id=?1", nullptr, id); }
bool CDataStore::DeleteAllVideos() { return Write("clear videos", "delete from video", nullptr); }

// ---- works ----

bool CDataStore::SelectAudioWorks(int offset, std::vector<AudioWorkRow>& rows) {
  // In SQLite, limit -1 means no limit, so every row after the first `offset` is appended; an
  // offset of 0 returns all rows.
  return Select("select audio works", "select * from myaudios limit -1 offset ?1", {offset},
                [](const CSqliteStatement& stmt) { return AudioWorkRow{stmt.GetInt64(0), stmt.GetText(1)}; }, rows);
}

bool CDataStore::InsertAudioWork(const std::string& src, int64_t* id) {
  return Write("insert audio work", "insert into myaudios values(NULL,?1)", id, src);
}

bool CDataStore::DeleteAudioWork(int64_t id) {
  return Write("delete audio work", "delete from myaudios where id=?1", nullptr, id);
}

bool CDataStore::SelectVideoWorks(int offset, std::vector<VideoWorkRow>& rows) {
  return Select("select video works", "select * from myvideos limit -1 offset ?1", {offset}, ReadVideoWork, rows);
}

bool CDataStore::InsertVideoWork(const std::string& title, double duration, const std::vector<uint8_t>& thumb,
                                 int64_t* id) {
  return CheckThumb(thumb) &&
         Write("insert video work", "insert into myvideos values(NULL,?1,?2,?3)", id, title, duration, Thumb{thumb});
}

bool CDataStore::DeleteVideoWork(int64_t id) {
  return Write("delete video work", "delete from myvideos where id=?1", nullptr, id);
}

bool CDataStore::SelectPhotoWorks(int offset, std::vector<PhotoWorkRow>& rows) {
  return Select("select photo works", "select * from myphotos limit -1 offset ?1", {offset},
                [](const CSqliteStatement& stmt) { return PhotoWorkRow{stmt.GetInt64(0), stmt.GetText(1)}; }, rows);
}

bool CDataStore::InsertPhotoWork(const std::string& title, int64_t* id) {
  return Write("insert photo work", "insert into myphotos values(NULL,?1)", id, title);
}

bool CDataStore::DeletePhotoWork(int64_t id) {
  return Write("delete photo work", "delete from myphotos where id=?1", nullptr, id);
}

// ---- lyric and subtitles: one row each, so the updates carry no condition ----

bool CDataStore::SetLyricShow(bool show) {
  // The two choices are fixed statements, so nothing is bound.
  return Write("update lyric", show ? "update lyric set show=1" : "update lyric set show=0", nullptr);
}
bool CDataStore::SetLyricFontSize(int size) {
  return Write("update lyric", "update lyric set fontSize=?1", nullptr, size);
}
bool CDataStore::SetLyricTextColor(uint32_t c) {
  return Write("update lyric", "update lyric set clrText=?1", nullptr, c);
}
bool CDataStore::SetLyricRollColor(uint32_t c) {
  return Write("update lyric", "update lyric set clrRoll=?1", nullptr, c);
}
bool CDataStore::SetLyricFontName(const std::string& name) {
  return Write("update lyric", "update lyric set fontName=?1", nullptr, name);
}

bool CDataStore::SetSubtitleShow(bool show) {
  return Write("update subtitles", show ? "update subtitles set show=1" : "update subtitles set show=0", nullptr);
}
bool CDataStore::SetSubtitleFontSize(int size) {
  return Write("update subtitles", "update subtitles set fontSize=?1", nullptr, size);
}
bool CDataStore::SetSubtitleYPos(double yPos) {
  return Write("update subtitles", "update subtitles set yPos=?1", nullptr, yPos);
}
bool CDataStore::SetSubtitleScrollStep(int step) {
  return Write("update subtitles", "update subtitles set scrollStep=?1", nullptr, step);
}
bool CDataStore::SetSubtitleTextColor(uint32_t c) {
  return Write("update subtitles", "update subtitles set clrText=?1", nullptr, c);
}
bool CDataStore::SetSubtitleBackColor(uint32_t c) {
  return Write("update subtitles", "update subtitles set clrBkgnd=?1", nullptr, c);
}
bool CDataStore::SetSubtitleFontName(const std::string& name) {
  return Write("update subtitles", "update subtitles set fontName=?1", nullptr, name);
}
bool CDataStore::SetSubtitleText(const std::string& text) {
  return Write("update subtitles", "update subtitles set text=?1", nullptr, text);
}

// ---- effects ----

bool CDataStore::SelectEffects(std::vector<EffectRow>& rows) {
  return Select("select effects", "select * from effects", {},
                [](const CSqliteStatement& stmt) { return EffectRow{stmt.GetText(0), stmt.GetText(1)}; }, rows);
}

// Updates every row of the type first; only when no row changed is a new row inserted. The two
// steps are not in a transaction.
bool CDataStore::ChooseEffect(const std::string& type, const std::string& name) {
  return Run("choose effect", [&] {
    CSqliteStatement update = m_db.Prepare("update effects set name=?1 where type=?2");
    BindAll(update, name, type);
    update.Execute();
    // Changes() counts the rows changed by the update just executed; zero means the type has no
    // row yet.
    if (m_db.Changes() > 0) return;
    CSqliteStatement insert = m_db.Prepare("insert into effects values(?1,?2)");
    BindAll(insert, type, name);
    insert.Execute();
  });
}

bool CDataStore::RemoveEffect(const std::string& type) {
  return Write("remove effect", "delete from effects where type=?1", nullptr, type);
}

bool CDataStore::ClearEffects() { return Write("clear effects", "delete from effects", nullptr); }

}  // namespace lumaview
