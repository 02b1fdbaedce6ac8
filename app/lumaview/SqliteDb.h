// A small RAII layer over the SQLite C API: one connection, prepared statements with numbered
// parameters, a row walk with typed column readers, and a transaction guard.
//
// Every failure throws CDbError carrying SQLite's result code and message; asking for a column
// at or beyond the row's column count is such an error too (code SQLITE_RANGE), never a silent
// default. The data store above catches these and turns them into results and user texts.
//
// Text is UTF-8 (the file name too). Blobs are copied when they are bound, so the caller's
// buffer may go away before the statement runs.
//
// Thread: a connection and its statements belong to one thread (the UI thread in the program).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class CDbError : public std::runtime_error {
 public:
  CDbError(int code, const std::string& message);
  // SQLite's primary or extended result code (SQLITE_CANTOPEN, SQLITE_FULL, ...).
  int Code() const { return m_code; }

 private:
  int m_code;
};

class CSqliteStatement {
 public:
  CSqliteStatement() = default;
  ~CSqliteStatement();
  CSqliteStatement(CSqliteStatement&& other) noexcept;
  CSqliteStatement& operator=(CSqliteStatement&& other) noexcept;
  CSqliteStatement(const CSqliteStatement&) = delete;
  CSqliteStatement& operator=(const CSqliteStatement&) = delete;

  // Parameters are numbered from 1, as in "?1" or "?".
  void BindText(int index, std::string_view text);
  void BindInt(int index, int64_t value);
  void BindDouble(int index, double value);
  void BindBlob(int index, const void* data, std::size_t bytes);  // copied now
  void BindNull(int index);

  // Moves to the next row: true when there is one, false when the statement is done.
  bool Step();
  // Runs a statement without result rows to its end.
  void Execute();
  // Makes the statement ready to run again; bindings stay.
  void Reset();

  int ColumnCount() const;
  // Readers of the current row. NULL reads as 0, 0.0, empty text or an empty blob.
  int GetInt(int column) const;
  int64_t GetInt64(int column) const;
  double GetDouble(int column) const;
  std::string GetText(int column) const;
  std::vector<uint8_t> GetBlob(int column) const;
  // Bytes the column's value holds (its blob or text length), without copying it.
  int GetBytes(int column) const;
  bool IsNull(int column) const;

 private:
  friend class CSqliteDb;
  CSqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
  void CheckColumn(int column) const;
  void CheckBind(int rc) const;

  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
};

class CSqliteDb {
 public:
  CSqliteDb() = default;
  ~CSqliteDb();  // closes quietly; call Close to see a failure
  CSqliteDb(const CSqliteDb&) = delete;
  CSqliteDb& operator=(const CSqliteDb&) = delete;

  // Opens (and creates when missing) the database file. Opening does not touch the file's
  // content, so a file that is not a database fails at the first statement, not here.
  void Open(const std::string& path);
  // Closes the connection; throws when SQLite refuses (statements still open).
  void Close();
  bool IsOpen() const { return m_db != nullptr; }

  void SetBusyTimeout(int ms);
  // Runs a statement without result rows; the number of rows it changed.
  int Execute(std::string_view sql);
  // The first column of the first row as an integer (0 when there is no row).
  int64_t QueryInt(std::string_view sql);
  CSqliteStatement Prepare(std::string_view sql);
  int64_t LastInsertRowId() const;
  int Changes() const;

 private:
  void Check(int rc) const;
  sqlite3* Handle() const;

  sqlite3* m_db = nullptr;
};

// Begins a transaction; Commit ends it. Leaving the scope without Commit rolls it back, so an
// error half-way through a group of writes leaves none of them behind.
class CSqliteTransaction {
 public:
  explicit CSqliteTransaction(CSqliteDb& db);
  ~CSqliteTransaction();
  CSqliteTransaction(const CSqliteTransaction&) = delete;
  CSqliteTransaction& operator=(const CSqliteTransaction&) = delete;
  void Commit();

 private:
  CSqliteDb& m_db;
  bool m_open = false;
};
