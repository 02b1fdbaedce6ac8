/*
 * Wraps the SQLite C API so that every failing call throws a CDbError built from the connection's
 * message and result code. CSqliteDb owns the connection and hands out CSqliteStatement objects
 * through Prepare; each statement keeps the raw connection pointer so it can read error text. A
 * statement is bound, then stepped, then read through the column getters, which work only while
 * Step has just returned true. CSqliteTransaction runs "begin" through the same connection and
 * rolls back in its destructor unless Commit succeeded.
 */
#include "app/lumaview/SqliteDb.h"

#include <sqlite3.h>

#include <utility>

#include "platform/base/text.h"

namespace {

// With a connection, sqlite3_errmsg gives the most recent error on it; without one, sqlite3_errstr
// turns the bare code into generic text. A null message becomes "unknown error", so the result
// never holds a null.
std::string Describe(sqlite3* db, int rc) {
  const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return platform::Format("%s (SQLite code %d)", text ? text : "unknown error", rc);
}

}  // namespace

CDbError::CDbError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}

// ---- statement ----

CSqliteStatement::~CSqliteStatement() {
  if (m_stmt) sqlite3_finalize(m_stmt);
}

// The source is left with null pointers, so its destructor finalizes nothing and each sqlite3_stmt
// has exactly one owner.
CSqliteStatement::CSqliteStatement(CSqliteStatement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)) {}

// The self-move guard keeps a statement from finalizing its own handle before taking it back.
CSqliteStatement& CSqliteStatement::operator=(CSqliteStatement&& other) noexcept {
  if (this != &other) {
    if (m_stmt) sqlite3_finalize(m_stmt);
    m_db = std::exchange(other.m_db, nullptr);
    m_stmt = std::exchange(other.m_stmt, nullptr);
  }
  return *this;
}

void CSqliteStatement::CheckBind(int rc) const {
  if (rc != SQLITE_OK) throw CDbError(rc, Describe(m_db, rc));
}

void CSqliteStatement::BindText(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the string_view may end before Step;
  // the explicit size means no terminating zero is needed.
  CheckBind(sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void CSqliteStatement::BindInt(int index, int64_t value) { CheckBind(sqlite3_bind_int64(m_stmt, index, value)); }

void CSqliteStatement::BindDouble(int index, double value) { CheckBind(sqlite3_bind_double(m_stmt, index, value)); }

void CSqliteStatement::BindBlob(int index, const void* data, std::size_t bytes) {
  // A zero-length blob still binds a blob, not NULL: SQLite needs a non-null pointer for that.
  static const char kEmpty = 0;
  CheckBind(sqlite3_bind_blob64(m_stmt, index, data ? data : &kEmpty, bytes, SQLITE_TRANSIENT));
}

void CSqliteStatement::BindNull(int index) { CheckBind(sqlite3_bind_null(m_stmt, index)); }

bool CSqliteStatement::Step() {
  // sqlite3_step returns SQLITE_ROW for each result row and SQLITE_DONE once at the end; any other
  // code is an error and is thrown below.
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The statement must be reset before it can run again; the error text is taken first.
  std::string text = Describe(m_db, sqlite3_extended_errcode(m_db));
  int code = sqlite3_extended_errcode(m_db);
  sqlite3_reset(m_stmt);
  throw CDbError(code, text);
}

void CSqliteStatement::Execute() {
  // Any result rows are stepped past and dropped; the first error thrown by Step ends the loop.
  while (Step()) {
  }
}

void CSqliteStatement::Reset() { sqlite3_reset(m_stmt); }

// sqlite3_data_count is 0 unless the last Step returned a row, so before the first Step or after
// the last one every column read fails.
int CSqliteStatement::ColumnCount() const { return sqlite3_data_count(m_stmt); }

void CSqliteStatement::CheckColumn(int column) const {
  int count = sqlite3_data_count(m_stmt);
  // Example: on a row of 2 columns, column 2 or column -1 throws with SQLITE_RANGE, the text
  // saying the row has 2 columns.
  if (column < 0 || column >= count)
    throw CDbError(SQLITE_RANGE,
                   platform::Format("column %d does not exist: the row has %d columns (SQLite code %d)", column,
                                    count, SQLITE_RANGE));
}

int CSqliteStatement::GetInt(int column) const {
  CheckColumn(column);
  // sqlite3_column_int keeps only 32 bits of a larger stored integer; use GetInt64 for row ids and
  // sizes.
  return sqlite3_column_int(m_stmt, column);
}

int64_t CSqliteStatement::GetInt64(int column) const {
  CheckColumn(column);
  return sqlite3_column_int64(m_stmt, column);
}

double CSqliteStatement::GetDouble(int column) const {
  CheckColumn(column);
  return sqlite3_column_double(m_stmt, column);
}

std::string CSqliteStatement::GetText(int column) const {
  CheckColumn(column);
  const unsigned char* text = sqlite3_column_text(m_stmt, column);
  // The length is read after the text pointer, so it is the length of the converted UTF-8 text.
  int bytes = sqlite3_column_bytes(m_stmt, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes)) : std::string();
}

std::vector<uint8_t> CSqliteStatement::GetBlob(int column) const {
  CheckColumn(column);
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, column));
  int bytes = sqlite3_column_bytes(m_stmt, column);
  // NULL and zero-length blobs both come back as an empty vector.
  if (!data || bytes <= 0) return {};
  return std::vector<uint8_t>(data, data + bytes);
}

int CSqliteStatement::GetBytes(int column) const {
  CheckColumn(column);
  // Asking for the blob first makes the length that of the stored bytes, whatever the type.
  sqlite3_column_blob(m_stmt, column);
  return sqlite3_column_bytes(m_stmt, column);
}

bool CSqliteStatement::IsNull(int column) const {
  CheckColumn(column);
  return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

// ---- connection ----

CSqliteDb::~CSqliteDb() {
  if (m_db) sqlite3_close_v2(m_db);
}

void CSqliteDb::Open(const std::string& path) {
  if (m_db) Close();
  sqlite3* db = nullptr;
  // NOMUTEX leaves the connection without SQLite's own locking, which holds only while one thread
  // uses it.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // The message is read before closing, because a failed open can still hand back a handle that
    // carries the error text.
    std::string text = Describe(db, rc);
    sqlite3_close_v2(db);
    throw CDbError(rc, text);
  }
  // From here on, codes carry extended detail (for example an I/O error subtype) instead of only
  // primary codes.
  sqlite3_extended_result_codes(db, 1);
  m_db = db;
}

void CSqliteDb::Close() {
  if (!m_db) return;
  // sqlite3_close fails while statements are unfinalized; m_db then stays set, so the connection
  // remains owned and the destructor's close_v2 still runs.
  int rc = sqlite3_close(m_db);
  if (rc != SQLITE_OK) throw CDbError(rc, Describe(m_db, rc));
  m_db = nullptr;
}

sqlite3* CSqliteDb::Handle() const {
  if (!m_db) throw CDbError(SQLITE_MISUSE, "the database is not open");
  return m_db;
}

void CSqliteDb::Check(int rc) const {
  // The thrown code is the connection's extended code, not rc, so it matches the message Describe
  // reads.
  if (rc != SQLITE_OK) throw CDbError(sqlite3_extended_errcode(m_db), Describe(m_db, sqlite3_extended_errcode(m_db)));
}

void CSqliteDb::SetBusyTimeout(int ms) { Check(sqlite3_busy_timeout(Handle(), ms)); }

CSqliteStatement CSqliteDb::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The explicit length lets the view be a slice of a larger buffer; any text after the first
  // statement is ignored.
  int rc = sqlite3_prepare_v2(Handle(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // A failed prepare may still have produced a handle; it is finalized before Check throws.
    sqlite3_finalize(stmt);
    Check(rc);
  }
  // SQL made only of whitespace or comments prepares with SQLITE_OK and no statement; that is
  // refused here.
  if (!stmt) throw CDbError(SQLITE_MISUSE, "empty statement");
  return CSqliteStatement(m_db, stmt);
}

int CSqliteDb::Execute(std::string_view sql) {
  CSqliteStatement stmt = Prepare(sql);
  stmt.Execute();
  // The count is read while the statement is still alive, before it is finalized at the end of the
  // scope.
  return sqlite3_changes(m_db);
}

int64_t CSqliteDb::QueryInt(std::string_view sql) {
  CSqliteStatement stmt = Prepare(sql);
  // Example: "select count(*) from t" gives the count, while a query over no rows gives 0, the
  // same value as a row holding 0.
  return stmt.Step() ? stmt.GetInt64(0) : 0;
}

int64_t CSqliteDb::LastInsertRowId() const { return sqlite3_last_insert_rowid(Handle()); }

int CSqliteDb::Changes() const { return sqlite3_changes(Handle()); }

// ---- transaction ----

CSqliteTransaction::CSqliteTransaction(CSqliteDb& db) : m_db(db) {
  // m_open is set only after "begin" succeeded; when it throws, the constructor fails and no
  // destructor runs.
  m_db.Execute("begin");
  m_open = true;
}

CSqliteTransaction::~CSqliteTransaction() {
  if (!m_open) return;
  try {
    m_db.Execute("rollback");
  } catch (const CDbError&) {
    // SQLite already rolled back on its own (a full disk, an I/O error): nothing is left open.
  }
}

void CSqliteTransaction::Commit() {
  // When "commit" throws, m_open stays true, so the destructor still issues the rollback.
  m_db.Execute("commit");
  m_open = false;
}
