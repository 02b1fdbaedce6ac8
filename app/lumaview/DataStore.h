// The desktop program's data store: data.db in the data folder, its ten tables, the rows written
// on first use, the lyric and subtitle settings handed to the engine at start, and every
// statement the pages issue, one operation each.
//
// Results: every operation returns true when its statements succeeded. On failure it returns
// false, leaves the caller's lists and records as they were, and LastError() holds a text the
// program can show (with SQLite's own message and code). Nothing here ends the program: an
// unopenable or broken data.db, a full disk or a read-only file only make operations fail.
//
// Values are always bound as statement parameters (row ids as 64-bit numbers, doubles as
// doubles, texts as texts), so quotes in a title, the locale's decimal separator or a large
// row id never change what is stored.
//
// Thread: the UI thread only (one connection for the whole program).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/lumaview/AppSettings.h"
#include "app/lumaview/SqliteDb.h"

class ICore;

namespace lumaview {

// Thumbnails: raw pixels of an 80 x 45 picture, 24 bits per pixel, rows top-down.
inline constexpr int kThumbWidth = 80;
inline constexpr int kThumbHeight = 45;
inline constexpr std::size_t kThumbBytes = kThumbWidth * kThumbHeight * 3;  // 10800

inline constexpr int kBusyTimeoutMs = 60000;

struct SongRow {
  int64_t id = 0;
  int64_t netid = 0;  // 0 for a local file
  std::string title;
  std::string singer;
  std::string src;  // full path, or a bare file name (media folder for local, songs folder for web)
  std::string url;
  int reserved = 0;  // 1 when a web song's download finished

  bool IsLocal() const { return netid == 0; }
  // A web song whose download did not finish: it is started again when the list loads.
  bool NeedsResume() const { return netid != 0 && reserved == 0; }
};

struct PictureRow {
  int64_t id = 0;
  std::string src;
  std::string date;
};

struct VideoRow {
  int64_t id = 0;
  std::string title;
  double duration = 0.0;  // seconds; 0 or less: not known yet
  std::string src;
  std::vector<uint8_t> thumb;  // kThumbBytes, or empty when there is none (or it was refused)
};

struct AudioWorkRow {
  int64_t id = 0;
  std::string src;  // base name; the file is media folder + src + ".wma"
};

struct VideoWorkRow {
  int64_t id = 0;
  std::string title;  // base name; media folder + title + ".wmv"
  double duration = 0.0;
  std::vector<uint8_t> thumb;
};

struct PhotoWorkRow {
  int64_t id = 0;
  std::string title;  // base name; photos folder + title + ".jpg"
};

struct EffectRow {
  std::string type;
  std::string name;
};

// The date column of a picture row: "%d/%d/%d %d:%02d" of year, month, day, hour, minute of the
// local time now.
std::string PictureDateNow();

class CDataStore {
 public:
  // Text height of one character in the subtitle font (pixels), used to place the subtitle at
  // start; the main window measures it with its own font. Without one the font size is used.
  using TextHeightFn = std::function<int(const std::string& fontName, int fontSize)>;

  // Opens dataDir + "data.db" (created when missing), sets the busy timeout and creates the
  // tables that do not exist. False (store closed) when the file cannot be used.
  bool Open(const std::string& dataDir);
  // False when SQLite refused to close (the store stays open then).
  bool Close();
  bool IsOpen() const { return m_db.IsOpen(); }
  const std::string& LastError() const { return m_lastError; }

  // Appends the stored excluded keywords in table order; an empty table first receives the
  // seven default keywords in one transaction. `excluded` is unchanged on failure.
  bool LoadExcluded(std::vector<std::string>& excluded);

  // Reads (or on first use stores) the lyric and subtitle rows into settings.output, resets
  // the font sizes when the output size changed, and, when `core` is not null, hands the
  // virtual camera name, lead vocal, lyric and subtitle styles and flags to the engine. After an
  // output size change it records the new size (CommitOutputSizeChange). On a database failure
  // the defaults for the output size are used and handed over, and the result is false.
  bool LoadOutputSettings(AppSettings& settings, ICore* core, const TextHeightFn& textHeight = {});

  // song
  bool SelectSongs(std::vector<SongRow>& rows);
  // found = a row with this netid exists.
  bool FindSongByNetId(int64_t netid, bool& found);
  bool InsertLocalSong(const std::string& title, const std::string& src, int64_t* id);
  bool InsertWebSong(int64_t netid, const std::string& title, const std::string& singer, const std::string& src,
                     const std::string& url, int64_t* id);
  bool MarkSongDownloaded(int64_t id);
  bool DeleteSong(int64_t id);
  bool DeleteAllSongs();

  // picture
  bool SelectPictures(std::vector<PictureRow>& rows);
  bool InsertPicture(const std::string& src, const std::string& date, int64_t* id);
  bool DeletePicture(int64_t id);
  bool DeleteAllPictures();

  // video
  bool SelectVideos(std::vector<VideoRow>& rows);
  // thumb: kThumbBytes or empty (stored as NULL).
  bool InsertVideo(const std::string& title, double duration, const std::string& src,
                   const std::vector<uint8_t>& thumb, int64_t* id);
  bool UpdateVideoInfo(int64_t id, double duration, const std::vector<uint8_t>& thumb);
  bool DeleteVideo(int64_t id);
  bool DeleteAllVideos();

  // works: the Select operations append the rows after the first `offset` ones.
  bool SelectAudioWorks(int offset, std::vector<AudioWorkRow>& rows);
  bool InsertAudioWork(const std::string& src, int64_t* id);
  bool DeleteAudioWork(int64_t id);
  bool SelectVideoWorks(int offset, std::vector<VideoWorkRow>& rows);
  bool InsertVideoWork(const std::string& title, double duration, const std::vector<uint8_t>& thumb, int64_t* id);
  bool DeleteVideoWork(int64_t id);
  bool SelectPhotoWorks(int offset, std::vector<PhotoWorkRow>& rows);
  bool InsertPhotoWork(const std::string& title, int64_t* id);
  bool DeletePhotoWork(int64_t id);

  // lyric (the one row)
  bool SetLyricShow(bool show);
  bool SetLyricFontSize(int size);
  bool SetLyricTextColor(uint32_t colorref);
  bool SetLyricRollColor(uint32_t colorref);
  bool SetLyricFontName(const std::string& name);

  // subtitles (the one row)
  bool SetSubtitleShow(bool show);
  bool SetSubtitleFontSize(int size);
  bool SetSubtitleYPos(double yPos);
  bool SetSubtitleScrollStep(int step);
  bool SetSubtitleTextColor(uint32_t colorref);
  bool SetSubtitleBackColor(uint32_t colorref);
  bool SetSubtitleFontName(const std::string& name);
  bool SetSubtitleText(const std::string& text);

  // effects
  bool SelectEffects(std::vector<EffectRow>& rows);
  // Updates the name of the type's row, or inserts one when the type has none.
  bool ChooseEffect(const std::string& type, const std::string& name);
  bool RemoveEffect(const std::string& type);
  bool ClearEffects();

  // The connection, for tests and for statements of later pages.
  CSqliteDb& Db() { return m_db; }

 private:
  template <class Body>
  bool Run(const char* what, Body body);
  // Runs one statement with its values bound as ?1, ?2, ... in order; *id (when given) gets
  // the row id of an insert.
  template <class... Values>
  bool Write(const char* what, const char* sql, int64_t* id, const Values&... values);
  // Appends the rows of a query (integer parameters bound in order) to `rows`, all or none.
  template <class Row, class Read>
  bool Select(const char* what, const char* sql, std::initializer_list<int64_t> params, Read read,
              std::vector<Row>& rows);
  bool CheckThumb(const std::vector<uint8_t>& thumb);
  void CreateMissingTables();
  void LoadLyricRow(AppSettings& settings);
  void LoadSubtitleRow(AppSettings& settings);

  CSqliteDb m_db;
  std::string m_lastError;
};

// The engine side of the start: hands the stored styles to the engine (steps 5 to 8).
void HandStylesToEngine(AppSettings& settings, ICore& core, const CDataStore::TextHeightFn& textHeight);

// Where the subtitle's top goes, as a fraction of the output height, for a requested size of
// reqWidth x reqHeight and a text height of `textHeight` pixels.
float SubtitleTop(const AppSettings& settings, int textHeight, int reqWidth, int reqHeight);

}  // namespace lumaview
