// QMZFile: reading, writing and rewriting QMZ containers (".qmz" songs around a WMA file,
// ".efc" effects around a picture or a WAV sound), and an IStream over an opened file's
// unscrambled payload.
//
// Callers either link the module (the QMZ source filter, the sound player) or load "QMZFile.dll"
// (build/bin/QMZFile.so) by name and bind the exports with the PFN_ types below (the core engine).
//
// Text: paths and texts are UTF-8. In the file, text 1 and text 2 are UTF-16LE; the attribute
// and the two codes are in the ANSI code page (GB18030 by default). The library converts both
// ways, so an attribute written as "中" is stored as the bytes D6 D0 and read back as "中".
// Limits are in characters: the attribute holds at most 16 bytes of the code page, each code
// 3 bytes (a character that would not fit whole is left out); text 1 and text 2 are read back
// with at most 259 UTF-16 units.
//
// Output buffers (UTF-8, zero-terminated):
//   text 1, text 2   kQmzTextBufferBytes (1040) bytes each
//   attribute        kQmzAttributeBufferBytes (65) bytes, also for QMZ_GetAudioChannel
//   code A, code B   kQmzCodeBufferBytes (13) bytes each
//
// Handles: each successful QMZ_LoadFromFile returns the next number of a process-wide counter
// (1, 2, 3 ...); numbers are never reused while the library stays loaded; 0 means failure.
//
// Threads: every export takes the library's one lock for its whole duration. The IStream of a
// handle takes no lock: one thread at a time may use it, and not while its handle is closed.
//
// Streams: QMZ_QueryInterface hands out the handle's IStream (IID_IStream or IID_IUnknown) with
// one reference added. The handle owns the object: QMZ_Close closes the file and destroys the
// object once no reference is outstanding; a stream still referenced after QMZ_Close stays a
// valid COM object whose Read, Write and Seek fail (E_FAIL) and is destroyed by its last
// Release. The usual sequence: QMZ_LoadFromFile -> QMZ_QueryInterface -> use the stream ->
// Release -> QMZ_Close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/unknwn.h"

#define QMZFILE_API extern "C" __attribute__((visibility("default")))

inline constexpr char kQmzFileModuleName[] = "QMZFile.dll";
inline constexpr std::size_t kQmzTextBufferBytes = 1040;
inline constexpr std::size_t kQmzAttributeBufferBytes = 65;
inline constexpr std::size_t kQmzCodeBufferBytes = 13;

// Opens an existing QMZ file read-only; the handle, or 0 when the file is missing, unreadable,
// not a QMZ file or too short (less than a 128-byte payload).
QMZFILE_API int QMZ_LoadFromFile(const char* path);

// The handle's stream for IID_IStream or IID_IUnknown (one reference added); FALSE with *out
// null for any other interface or a handle that is not open.
QMZFILE_API platform::BOOL QMZ_QueryInterface(int handle, platform::REFIID iid, void** out);

// Reads up to `length` payload bytes at the stream position, unscrambled, and moves the
// position past them; *bytesRead (when given) receives the count, shorter at the end of the
// file. FALSE only when the handle is not open or a file read fails.
QMZFILE_API platform::BOOL QMZ_Read(int handle, void* buffer, uint32_t length, uint32_t* bytesRead);

// Handles are read-only: always FALSE with *bytesWritten = 0.
QMZFILE_API platform::BOOL QMZ_Write(int handle, const void* buffer, uint32_t length, uint32_t* bytesWritten);

// The attribute text (songs: "中" or "英", the language tag of the audio stream the source
// filter turns off when the song opens, so that the other stream is heard by default; effects:
// "1" = added to the frame). `text` holds kQmzAttributeBufferBytes bytes.
QMZFILE_API platform::BOOL QMZ_GetAudioChannel(int handle, char* text);

// Copies text 1, text 2, the attribute, code B and code A (buffer sizes above). A null buffer
// is skipped.
QMZFILE_API platform::BOOL QMZ_GetFileInfo(int handle, char* text1, char* text2, char* attribute, char* codeB,
                                           char* codeA);

// Rewrites the handle's file with new texts and the same payload; a null argument stores an
// empty field. The new file is written beside the old one and renamed over it, then reopened
// (stream position 0). On failure the old file and the handle are unchanged and usable.
QMZFILE_API platform::BOOL QMZ_ModifyFileInfo(int handle, const char* text1, const char* text2,
                                              const char* attribute, const char* codeB, const char* codeA);

// Writes the unscrambled payload to `path` (replacing it atomically). The stream position is
// not moved.
QMZFILE_API platform::BOOL QMZ_SaveToWMAFile(int handle, const char* path);

// Closes the file and removes the handle; FALSE for a handle that is not open.
QMZFILE_API platform::BOOL QMZ_Close(int handle);

// Wraps the whole file `sourcePath` (read-only) into a new QMZ file at `qmzPath`.
QMZFILE_API platform::BOOL QMZ_EncodeFile(const char* sourcePath, const char* qmzPath, const char* text1,
                                          const char* text2, const char* attribute, const char* codeB,
                                          const char* codeA);

// Wraps `length` bytes (at least 128) into a new QMZ file; the caller's buffer is not changed.
// The file is written to a temporary name in the same folder and renamed into place, so a
// failure leaves no partial file (and an existing file at `qmzPath` untouched).
QMZFILE_API platform::BOOL QMZ_EncodeBuffer2File(void* buffer, uint32_t length, const char* qmzPath,
                                                 const char* text1, const char* text2, const char* attribute,
                                                 const char* codeB, const char* codeA);

// Writes the unscrambled payload of the QMZ file `qmzPath` to `outPath`.
QMZFILE_API platform::BOOL QMZ_DecodeFile(const char* qmzPath, const char* outPath);

// Does nothing; 0.
QMZFILE_API int QMZ_GdiLoad();

// Types for binding the exports by name.
using PFN_QMZ_LoadFromFile = decltype(&QMZ_LoadFromFile);
using PFN_QMZ_QueryInterface = decltype(&QMZ_QueryInterface);
using PFN_QMZ_Read = decltype(&QMZ_Read);
using PFN_QMZ_Write = decltype(&QMZ_Write);
using PFN_QMZ_GetAudioChannel = decltype(&QMZ_GetAudioChannel);
using PFN_QMZ_GetFileInfo = decltype(&QMZ_GetFileInfo);
using PFN_QMZ_ModifyFileInfo = decltype(&QMZ_ModifyFileInfo);
using PFN_QMZ_SaveToWMAFile = decltype(&QMZ_SaveToWMAFile);
using PFN_QMZ_Close = decltype(&QMZ_Close);
using PFN_QMZ_EncodeFile = decltype(&QMZ_EncodeFile);
using PFN_QMZ_EncodeBuffer2File = decltype(&QMZ_EncodeBuffer2File);
using PFN_QMZ_DecodeFile = decltype(&QMZ_DecodeFile);
using PFN_QMZ_GdiLoad = decltype(&QMZ_GdiLoad);
