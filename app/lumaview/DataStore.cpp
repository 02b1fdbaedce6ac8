#include "app/lumaview/DataStore.h"

#include <cstring>

#include "Common/LogWriter.h"
#include "engine/core/ICore.h"
#include "platform/base/text.h"
#include "platform/base/time.h"

namespace lumaview {
namespace {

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

constexpr const char* kDefaultFontName = "黑体";

int LyricSizeFor(const AppSettings& s) { return s.hdOutput ? 40 : 20; }
int SubtitleSizeFor(const AppSettings& s) { return s.hdOutput ? 24 : 14; }

LyricStyle DefaultLyric(const AppSettings& s) {
  LyricStyle l;
  l.show = 1;
  l.fontName = kDefaultFontName;
  l.fontSize = LyricSizeFor(s);
  l.clrText = 14281197;  // 0xD9E9ED
  l.clrRoll = 13514539;  // 0xCE372B
  return l;
}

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
  return TextColor{alpha, static_cast<uint8_t>(colorref & 0xFF), static_cast<uint8_t>((colorref >> 8) & 0xFF),
                   static_cast<uint8_t>((colorref >> 16) & 0xFF)};
}

// A stored thumbnail is drawn straight from its bytes, so only the exact size is accepted.
std::vector<uint8_t> ReadThumb(const CSqliteStatement& stmt, int column, int64_t id, const char* table) {
  if (stmt.IsNull(column)) return {};
  int bytes = stmt.GetBytes(column);
  if (bytes != static_cast<int>(kThumbBytes)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "table %s row %lld: thumbnail of %d bytes refused (expected %zu)\n", table,
              static_cast<long long>(id), bytes, kThumbBytes);
    return {};
  }
  return stmt.GetBlob(column);
}

void BindThumb(CSqliteStatement& stmt, int index, const std::vector<uint8_t>& thumb) {
  if (thumb.empty())
    stmt.BindNull(index);
  else
    stmt.BindBlob(index, thumb.data(), thumb.size());
}

bool ThumbSizeOk(const std::vector<uint8_t>& thumb) { return thumb.empty() || thumb.size() == kThumbBytes; }

}  // namespace

std::string PictureDateNow() {
  platform::SystemTime t = platform::GetLocalTime();
  return platform::Format("%d/%d/%d %d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
}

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

bool CDataStore::Exec(const char* what, const char* sql, std::initializer_list<int64_t> ints) {
  return Run(what, [&] {
    CSqliteStatement stmt = m_db.Prepare(sql);
    int index = 1;
    for (int64_t v : ints) stmt.BindInt(index++, v);
    stmt.Execute();
  });
}

// ---- opening and first use ----

void CDataStore::CreateMissingTables() {
  for (const TableDef& table : kTables) {
    CSqliteStatement exists = m_db.Prepare("select count(*) from sqlite_master where type='table' and name=?1");
    exists.BindText(1, table.name);
    int64_t count = exists.Step() ? exists.GetInt64(0) : 0;
    if (count < 1) m_db.Execute(table.create);
  }
}

bool CDataStore::Open(const std::string& dataDir) {
  const std::string path = dataDir + "data.db";
  try {
    m_db.Open(path);
    m_db.SetBusyTimeout(kBusyTimeoutMs);
    CreateMissingTables();
    return true;
  } catch (const CDbError& e) {
    m_lastError = platform::Format("无法打开用户数据库 %s：%s", path.c_str(), e.what());
    LOG_WRITE(LOG_LEVEL_ERROR, "data store: cannot open %s: %s\n", path.c_str(), e.what());
    try {
      m_db.Close();
    } catch (const CDbError&) {
    }
    return false;
  }
}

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
  bool ok = Run("load excluded", [&] {
    CSqliteStatement select = m_db.Prepare("select * from excluded");
    while (select.Step()) loaded.push_back(select.GetText(0));
    if (!loaded.empty()) return;
    CSqliteTransaction transaction(m_db);
    CSqliteStatement insert = m_db.Prepare("insert into excluded(key) values(?1)");
    for (const std::string& keyword : SplitKeywords(kDefaultExcluded)) {
      insert.BindText(1, keyword);
      insert.Execute();
      insert.Reset();
      loaded.push_back(keyword);
    }
    transaction.Commit();
  });
  if (ok) excluded.insert(excluded.end(), loaded.begin(), loaded.end());
  return ok;
}

void CDataStore::LoadLyricRow(AppSettings& settings) {
  LyricStyle& lyric = settings.output.lyric;
  CSqliteStatement select = m_db.Prepare("select * from lyric");
  if (!select.Step()) {
    lyric = DefaultLyric(settings);
    CSqliteStatement insert = m_db.Prepare("insert into lyric values(1,?1,?2,?3,?4)");
    insert.BindText(1, lyric.fontName);
    insert.BindInt(2, lyric.fontSize);
    insert.BindInt(3, lyric.clrText);
    insert.BindInt(4, lyric.clrRoll);
    insert.Execute();
    return;
  }
  LyricStyle row;
  row.show = select.GetInt(0);
  row.fontName = select.GetText(1);
  row.fontSize = select.GetInt(2);
  row.clrText = static_cast<uint32_t>(select.GetInt(3));
  row.clrRoll = static_cast<uint32_t>(select.GetInt(4));
  select.Reset();
  if (settings.outputUpdated) {
    row.fontSize = LyricSizeFor(settings);
    CSqliteStatement update = m_db.Prepare("update lyric set fontSize=?1");
    update.BindInt(1, row.fontSize);
    update.Execute();
  }
  lyric = row;
}

void CDataStore::LoadSubtitleRow(AppSettings& settings) {
  SubtitleStyle& subtitle = settings.output.subtitle;
  CSqliteStatement select = m_db.Prepare("select * from subtitles");
  if (!select.Step()) {
    subtitle = DefaultSubtitle(settings);
    CSqliteStatement insert = m_db.Prepare("insert into subtitles values(0,'',?1,?2,?3,?4,?5,?6)");
    insert.BindText(1, subtitle.fontName);
    insert.BindInt(2, subtitle.fontSize);
    insert.BindInt(3, subtitle.clrText);
    insert.BindInt(4, subtitle.clrBkgnd);
    insert.BindDouble(5, subtitle.yPos);
    insert.BindInt(6, subtitle.scrollStep);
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
    settings.output.lyric = DefaultLyric(settings);
    settings.output.subtitle = DefaultSubtitle(settings);
  }
  if (core) HandStylesToEngine(settings, *core, textHeight);
  // The size change counts as applied only once the rows carry the new font sizes.
  if (ok && settings.outputUpdated) CommitOutputSizeChange(settings);
  return ok;
}

float SubtitleTop(const AppSettings& settings, int textHeight, int reqWidth, int reqHeight) {
  const int width = settings.output.outputWidth;
  const int height = settings.output.outputHeight;
  if (height <= 0 || reqWidth <= 0) return 0.0f;
  const int band = width * reqHeight / reqWidth;  // height of the picture the viewer shows
  const double yPos = settings.output.subtitle.yPos;
  int y;
  if (yPos == 0.5)
    y = (height - textHeight - 4) / 2;
  else if (yPos == 1.0)
    y = height - (height - band) / 2 - textHeight - 4;
  else
    y = (height - band) / 2;
  return static_cast<float>(y) / static_cast<float>(height);
}

void HandStylesToEngine(AppSettings& settings, ICore& core, const CDataStore::TextHeightFn& textHeight) {
  OutputSettings& out = settings.output;
  // The engine writes UTF-8; the name is kept to what the settings dialog can hold.
  char name[kVirtualCameraNameUnits * 3 + 1] = {};
  if (core.GetVirtualCameraName(name, sizeof name)) {
    name[sizeof name - 1] = 0;
    out.virtualCameraName = std::string(platform::CutToUtf16Units(name, kVirtualCameraNameUnits));
  }
  core.SetLeadVocal(1);

  const LyricStyle& lyric = out.lyric;
  core.SetLyricEnabled(lyric.show == 1 ? 1 : 0);
  const TextColor lyricText = FromColorRef(255, lyric.clrText);
  const TextColor lyricRoll = FromColorRef(255, lyric.clrRoll);
  const TextColor outline{220, 0, 0, 0};
  const TextColor pastOutline{220, 228, 244, 255};
  core.TextSetLyricStyle(lyric.fontName.c_str(), static_cast<uint32_t>(lyric.fontSize), 1, &lyricText, &lyricRoll,
                         settings.hdOutput ? 5 : 3, &outline, &pastOutline);

  const SubtitleStyle& subtitle = out.subtitle;
  float top = static_cast<float>(subtitle.yPos);
  if (subtitle.yPos > 0) {
    // At start the viewer's size is not known yet: the usual 400 x 300 stands in for it.
    int a = textHeight ? textHeight(subtitle.fontName, subtitle.fontSize) : subtitle.fontSize;
    top = SubtitleTop(settings, a, 400, 300);
  }
  core.TextSetSubtitle(subtitle.text.c_str(), top, subtitle.scrollStep, 1);
  const TextColor subText = FromColorRef(255, subtitle.clrText);
  const TextColor subBack = FromColorRef(160, subtitle.clrBkgnd);
  core.TextSetSubtitleStyle(subtitle.fontName.c_str(), static_cast<uint32_t>(subtitle.fontSize), 0, &subText,
                            &subBack);
  core.SetSubtitleEnabled(subtitle.show == 1 ? 1 : 0);
}

// ---- song ----

bool CDataStore::SelectSongs(std::vector<SongRow>& rows) {
  std::vector<SongRow> loaded;
  bool ok = Run("select songs", [&] {
    CSqliteStatement stmt = m_db.Prepare("select * from song");
    while (stmt.Step()) {
      SongRow r;
      r.id = stmt.GetInt64(0);
      r.netid = stmt.GetInt64(1);
      r.title = stmt.GetText(2);
      r.singer = stmt.GetText(3);
      r.src = stmt.GetText(4);
      r.url = stmt.GetText(5);
      r.reserved = stmt.GetInt(6);
      loaded.push_back(std::move(r));
    }
  });
  if (ok) rows.insert(rows.end(), loaded.begin(), loaded.end());
  return ok;
}

bool CDataStore::FindSongByNetId(int64_t netid, bool& found) {
  bool any = false;
  bool ok = Run("find song", [&] {
    CSqliteStatement stmt = m_db.Prepare("select * from song where netid=?1");
    stmt.BindInt(1, netid);
    any = stmt.Step();
  });
  if (ok) found = any;
  return ok;
}

bool CDataStore::InsertLocalSong(const std::string& title, const std::string& src, int64_t* id) {
  return Run("insert song", [&] {
    CSqliteStatement stmt = m_db.Prepare("insert into song values(NULL,0,?1,'',?2,'',0)");
    stmt.BindText(1, title);
    stmt.BindText(2, src);
    stmt.Execute();
    if (id) *id = m_db.LastInsertRowId();
  });
}

bool CDataStore::InsertWebSong(int64_t netid, const std::string& title, const std::string& singer,
                               const std::string& src, const std::string& url, int64_t* id) {
  return Run("insert song", [&] {
    CSqliteStatement stmt = m_db.Prepare("insert into song values(NULL,?1,?2,?3,?4,?5,0)");
    stmt.BindInt(1, netid);
    stmt.BindText(2, title);
    stmt.BindText(3, singer);
    stmt.BindText(4, src);
    stmt.BindText(5, url);
    stmt.Execute();
    if (id) *id = m_db.LastInsertRowId();
  });
}

bool CDataStore::MarkSongDownloaded(int64_t id) {
  return Exec("update song", "update song set reserved=1 where id=?1", {id});
}
bool CDataStore::DeleteSong(int64_t id) { return Exec("delete song", "delete from song where id=?1", {id}); }
bool CDataStore::DeleteAllSongs() { return Exec("clear songs", "delete from song"); }

// ---- picture ----

bool CDataStore::SelectPictures(std::vector<PictureRow>& rows) {
  std::vector<PictureRow> loaded;
  bool ok = Run("select pictures", [&] {
    CSqliteStatement stmt = m_db.Prepare("select * from picture");
    while (stmt.Step()) loaded.push_back(PictureRow{stmt.GetInt64(0), stmt.GetText(1), stmt.GetText(2)});
  });
  if (ok) rows.insert(rows.end(), loaded.begin(), loaded.end());
  return ok;
}

bool CDataStore::InsertPicture(const std::string& src, const std::string& date, int64_t* id) {
  return Run("insert picture", [&] {
    CSqliteStatement stmt = m_db.Prepare("insert into picture values(NULL,?1,?2)");
    stmt.BindText(1, src);
    stmt.BindText(2, date);
    stmt.Execute();
    if (id) *id = m_db.LastInsertRowId();
  });
}

bool CDataStore::DeletePicture(int64_t id) { return Exec("delete picture", "delete from picture where id=?1", {id}); }
bool CDataStore::DeleteAllPictures() { return Exec("clear pictures", "delete from picture"); }

// ---- video ----

bool CDataStore::SelectVideos(std::vector<VideoRow>& rows) {
  std::vector<VideoRow> loaded;
  bool ok = Run("select videos", [&] {
    CSqliteStatement stmt = m_db.Prepare("select * from video");
    while (stmt.Step()) {
      VideoRow r;
      r.id = stmt.GetInt64(0);
      r.title = stmt.GetText(1);
      r.duration = stmt.GetDouble(2);
      r.src = stmt.GetText(3);
      r.thumb = ReadThumb(stmt, 4, r.id, "video");
      loaded.push_back(std::move(r));
    }
  });
  if (ok) rows.insert(rows.end(), loaded.begin(), loaded.end());
  return ok;
}

bool CDataStore::InsertVideo(const std::string& title, double duration, const std::string& src,
                             const std::vector<uint8_t>& thumb, int64_t* id) {
  if (!ThumbSizeOk(thumb)) {
    m_lastError = platform::Format("缩略图大小不对：%zu 字节", thumb.size());
    return false;
  }
  return Run("insert video", [&] {
    CSqliteStatement stmt = m_db.Prepare("insert into video values(NULL,?1,?2,?3,?4)");
    stmt.BindText(1, title);
    stmt.BindDouble(2, duration);
    stmt.BindText(3, src);
    BindThumb(stmt, 4, thumb);
    stmt.Execute();
    if (id) *id = m_db.LastInsertRowId();
  });
}

bool CDataStore::UpdateVideoInfo(int64_t id, double duration, const std::vector<uint8_t>& thumb) {
  if (!ThumbSizeOk(thumb)) {
    m_lastError = platform::Format("缩略图大小不对：%zu 字节", thumb.size());
    return false;
  }
  return Run("update video", [&] {
    CSqliteStatement stmt = m_db.Prepare("update video set duration=?1, thumb=?2 where id=?3");
    stmt.BindDouble(1, duration);
    BindThumb(stmt, 2, thumb);
    stmt.BindInt(3, id);
    stmt.Execute();
  });
}

bool CDataStore::DeleteVideo(int64_t id) { return Exec("delete video", "delete from video where id=?1", {id}); }
bool CDataStore::DeleteAllVideos() { return Exec("clear videos", "delete from video"); }

// ---- works ----

bool CDataStore::SelectAudioWorks(int offset, std::vector<AudioWorkRow>& rows) {
  std::vector<AudioWorkRow> loaded;
  bool ok = Run("select audio works", [&] {
    CSqliteStatement stmt = m_db.Prepare("select * from myaudios limit -1 offset ?1");
    stmt.BindInt(1, offset);
    while (stmt.Step()) loaded.push_back(AudioWorkRow{stmt.GetInt64(0), stmt.GetText(1)});
  });
  if (ok) rows.insert(rows.end(), loaded.begin(), loaded.end());
  return ok;
}

bool CDataStore::InsertAudioWork(const std::string& src, int64_t* id) {
  return Run("insert audio work", [&] {
    CSqliteStatement stmt = m_db.Prepare("insert into myaudios values(NULL,?1)");
    stmt.BindText(1, src);
    stmt.Execute();
    if (id) *id = m_db.LastInsertRowId();
  });
}

bool CDataStore::DeleteAudioWork(int64_t id) {
  return Exec("delete audio work", "delete from myaudios where id=?1", {id});
}

bool CDataStore::SelectVideoWorks(int offset, std::vector<VideoWorkRow>& rows) {
  std::vector<VideoWorkRow> loaded;
  bool ok = Run("select video works", [&] {
    CSqliteStatement stmt = m_db.Prepare("select * from myvideos limit -1 offset ?1");
    stmt.BindInt(1, offset);
    while (stmt.Step()) {
      VideoWorkRow r;
      r.id = stmt.GetInt64(0);
      r.title = stmt.GetText(1);
      r.duration = stmt.GetDouble(2);
      r.thumb = ReadThumb(stmt, 3, r.id, "myvideos");
      loaded.push_back(std::move(r));
    }
  });
  if (ok) rows.insert(rows.end(), loaded.begin(), loaded.end());
  return ok;
}

bool CDataStore::InsertVideoWork(const std::string& title, double duration, const std::vector<uint8_t>& thumb,
                                 int64_t* id) {
  if (!ThumbSizeOk(thumb)) {
    m_lastError = platform::Format("缩略图大小不对：%zu 字节", thumb.size());
    return false;
  }
  return Run("insert video work", [&] {
    CSqliteStatement stmt = m_db.Prepare("insert into myvideos values(NULL,?1,?2,?3)");
    stmt.BindText(1, title);
    stmt.BindDouble(2, duration);
    BindThumb(stmt, 3, thumb);
    stmt.Execute();
    if (id) *id = m_db.LastInsertRowId();
  });
}

bool CDataStore::DeleteVideoWork(int64_t id) {
  return Exec("delete video work", "delete from myvideos where id=?1", {id});
}

bool CDataStore::SelectPhotoWorks(int offset, std::vector<PhotoWorkRow>& rows) {
  std::vector<PhotoWorkRow> loaded;
  bool ok = Run("select photo works", [&] {
    CSqliteStatement stmt = m_db.Prepare("select * from myphotos limit -1 offset ?1");
    stmt.BindInt(1, offset);
    while (stmt.Step()) loaded.push_back(PhotoWorkRow{stmt.GetInt64(0), stmt.GetText(1)});
  });
  if (ok) rows.insert(rows.end(), loaded.begin(), loaded.end());
  return ok;
}

bool CDataStore::InsertPhotoWork(const std::string& title, int64_t* id) {
  return Run("insert photo work", [&] {
    CSqliteStatement stmt = m_db.Prepare("insert into myphotos values(NULL,?1)");
    stmt.BindText(1, title);
    stmt.Execute();
    if (id) *id = m_db.LastInsertRowId();
  });
}

bool CDataStore::DeletePhotoWork(int64_t id) {
  return Exec("delete photo work", "delete from myphotos where id=?1", {id});
}

// ---- lyric and subtitles ----

bool CDataStore::SetLyricShow(bool show) {
  return Exec("update lyric", show ? "update lyric set show=1" : "update lyric set show=0");
}
bool CDataStore::SetLyricFontSize(int size) { return Exec("update lyric", "update lyric set fontSize=?1", {size}); }
bool CDataStore::SetLyricTextColor(uint32_t c) { return Exec("update lyric", "update lyric set clrText=?1", {c}); }
bool CDataStore::SetLyricRollColor(uint32_t c) { return Exec("update lyric", "update lyric set clrRoll=?1", {c}); }

bool CDataStore::SetLyricFontName(const std::string& name) {
  return Run("update lyric", [&] {
    CSqliteStatement stmt = m_db.Prepare("update lyric set fontName=?1");
    stmt.BindText(1, name);
    stmt.Execute();
  });
}

bool CDataStore::SetSubtitleShow(bool show) {
  return Exec("update subtitles", show ? "update subtitles set show=1" : "update subtitles set show=0");
}
bool CDataStore::SetSubtitleFontSize(int size) {
  return Exec("update subtitles", "update subtitles set fontSize=?1", {size});
}
bool CDataStore::SetSubtitleScrollStep(int step) {
  return Exec("update subtitles", "update subtitles set scrollStep=?1", {step});
}
bool CDataStore::SetSubtitleTextColor(uint32_t c) {
  return Exec("update subtitles", "update subtitles set clrText=?1", {c});
}
bool CDataStore::SetSubtitleBackColor(uint32_t c) {
  return Exec("update subtitles", "update subtitles set clrBkgnd=?1", {c});
}

bool CDataStore::SetSubtitleYPos(double yPos) {
  return Run("update subtitles", [&] {
    CSqliteStatement stmt = m_db.Prepare("update subtitles set yPos=?1");
    stmt.BindDouble(1, yPos);
    stmt.Execute();
  });
}

bool CDataStore::SetSubtitleFontName(const std::string& name) {
  return Run("update subtitles", [&] {
    CSqliteStatement stmt = m_db.Prepare("update subtitles set fontName=?1");
    stmt.BindText(1, name);
    stmt.Execute();
  });
}

bool CDataStore::SetSubtitleText(const std::string& text) {
  return Run("update subtitles", [&] {
    CSqliteStatement stmt = m_db.Prepare("update subtitles set text=?1");
    stmt.BindText(1, text);
    stmt.Execute();
  });
}

// ---- effects ----

bool CDataStore::SelectEffects(std::vector<EffectRow>& rows) {
  std::vector<EffectRow> loaded;
  bool ok = Run("select effects", [&] {
    CSqliteStatement stmt = m_db.Prepare("select * from effects");
    while (stmt.Step()) loaded.push_back(EffectRow{stmt.GetText(0), stmt.GetText(1)});
  });
  if (ok) rows.insert(rows.end(), loaded.begin(), loaded.end());
  return ok;
}

bool CDataStore::ChooseEffect(const std::string& type, const std::string& name) {
  return Run("choose effect", [&] {
    CSqliteStatement update = m_db.Prepare("update effects set name=?1 where type=?2");
    update.BindText(1, name);
    update.BindText(2, type);
    update.Execute();
    if (m_db.Changes() > 0) return;
    CSqliteStatement insert = m_db.Prepare("insert into effects values(?1,?2)");
    insert.BindText(1, type);
    insert.BindText(2, name);
    insert.Execute();
  });
}

bool CDataStore::RemoveEffect(const std::string& type) {
  return Run("remove effect", [&] {
    CSqliteStatement stmt = m_db.Prepare("delete from effects where type=?1");
    stmt.BindText(1, type);
    stmt.Execute();
  });
}

bool CDataStore::ClearEffects() { return Exec("clear effects", "delete from effects"); }

}  // namespace lumaview
