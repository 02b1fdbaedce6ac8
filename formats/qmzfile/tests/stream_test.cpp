// The IStream over an opened file's payload, and the flat read/write exports.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "formats/qmzfile/QMZFile.h"
#include "formats/qmzfile/tests/qmz_test_util.h"

using namespace qmztest;
using namespace platform;

namespace {

// Opens a file and holds its stream; releases and closes at the end of the scope.
class OpenStream {
 public:
  // If the open or the interface query fails, m_stream stays null; tests check get() before use.
  explicit OpenStream(const std::string& path) : m_handle(QMZ_LoadFromFile(path.c_str())) {
    void* out = nullptr;
    if (m_handle && QMZ_QueryInterface(m_handle, IID_IStream, &out)) m_stream = static_cast<IStream*>(out);
  }
  // Releases the stream before closing the handle, while the file is still open.
  ~OpenStream() {
    if (m_stream) m_stream->Release();
    if (m_handle) QMZ_Close(m_handle);
  }
  int handle() const { return m_handle; }
  IStream* operator->() const { return m_stream; }
  IStream* get() const { return m_stream; }

 private:
  int m_handle;
  IStream* m_stream = nullptr;
};

// Cuts the result to the count actually read; hr is optional.
std::string ReadStream(IStream* s, ULONG count, HRESULT* hr = nullptr) {
  std::string out(count, '\0');
  ULONG got = 0;
  HRESULT r = s->Read(out.data(), count, &got);
  if (hr) *hr = r;
  out.resize(got);
  return out;
}

}  // namespace

using QmzStream = QmzTest;

TEST_F(QmzStream, ReadsAcrossScrambledHead) {
  const std::string payload = MakePayload(1000);
  OpenStream s(Encode("song.qmz", payload));
  ASSERT_TRUE(s.get());

  uint64_t pos = 0;
  ASSERT_EQ(s->Seek(100, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos, 100u);
  HRESULT hr = E_FAIL;
  std::string got = ReadStream(s.get(), 200, &hr);
  EXPECT_EQ(hr, S_OK);
  ASSERT_EQ(got.size(), 200u);
  // Seeking to 100 and reading 200 spans offsets 100 to 299. The first 28 bytes come from the
  // unscrambled head, which ends at 128, and the other 172 from the file.
  EXPECT_EQ(got.substr(0, 28), payload.substr(100, 28));   // from the unscrambled head
  EXPECT_EQ(got.substr(28), payload.substr(128, 172));     // from the file
  ASSERT_EQ(s->Seek(0, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos, 300u);

  // The flat export reads from the same position.
  std::string rest(1000, '\0');
  uint32_t n = 0;
  // The stream and the flat export share one position. This read starts at 300 and returns the
  // last 700 bytes, although 1000 were asked for.
  EXPECT_TRUE(QMZ_Read(s.handle(), rest.data(), 1000, &n));
  EXPECT_EQ(n, 700u);
  EXPECT_EQ(rest.substr(0, n), payload.substr(300));
}

TEST_F(QmzStream, ReadInsideHeadAndInSmallPieces) {
  const std::string payload = MakePayload(400, 7);
  OpenStream s(Encode("song.qmz", payload));
  ASSERT_TRUE(s.get());
  std::string whole;
  // The pieces end at 1, 127, 128, 130 and 180, so one read stops just short of the head boundary
  // and the next ends on it. The last piece asks for 300 and gets the remaining 220.
  for (ULONG piece : {1u, 126u, 1u, 2u, 50u, 300u}) whole += ReadStream(s.get(), piece);
  EXPECT_EQ(whole, payload);
}

TEST_F(QmzStream, ShortReadAtTheEnd) {
  const std::string payload = MakePayload(300);
  OpenStream s(Encode("song.qmz", payload));
  ASSERT_TRUE(s.get());
  ASSERT_EQ(s->Seek(250, STREAM_SEEK_SET, nullptr), S_OK);
  HRESULT hr = S_OK;
  // Only 50 of the 100 bytes remain after offset 250, and the short read returns S_FALSE rather
  // than an error.
  EXPECT_EQ(ReadStream(s.get(), 100, &hr), payload.substr(250));
  EXPECT_EQ(hr, S_FALSE);
  // At the end, further reads keep returning S_FALSE with nothing read.
  EXPECT_EQ(ReadStream(s.get(), 10, &hr), "");
  EXPECT_EQ(hr, S_FALSE);
  uint32_t n = 99;
  char c;
  EXPECT_TRUE(QMZ_Read(s.handle(), &c, 1, &n));  // the end of the file is not a failure
  EXPECT_EQ(n, 0u);
}

TEST_F(QmzStream, SeekRules) {
  const std::string payload = MakePayload(500);
  struct Case {
    const char* name;
    int64_t start;
    int64_t move;
    DWORD origin;
    HRESULT hr;
    uint64_t position;  // expected after the call
  };
  // Positions stay within 0 and the payload length 500: moves past the end land on 500 and moves
  // before the start land on 0. A negative absolute offset and origin 3 fail and leave the
  // position as it was. The offset 0x100000005 would become 5 if it were cut to 32 bits.
  const Case cases[] = {
      {"set inside", 0, 200, STREAM_SEEK_SET, S_OK, 200},
      {"set past the end lands at the end", 0, 1000, STREAM_SEEK_SET, S_OK, 500},
      {"set beyond 4 GiB lands at the end", 0, 0x100000005ll, STREAM_SEEK_SET, S_OK, 500},
      {"set negative refused", 100, -1, STREAM_SEEK_SET, E_FAIL, 100},
      {"cur forward", 100, 50, STREAM_SEEK_CUR, S_OK, 150},
      {"cur back", 100, -40, STREAM_SEEK_CUR, S_OK, 60},
      {"cur before data start", 100, -1000, STREAM_SEEK_CUR, S_OK, 0},
      {"end", 100, 0, STREAM_SEEK_END, S_OK, 500},
      {"end back", 0, -10, STREAM_SEEK_END, S_OK, 490},
      {"end before data start", 100, -100000, STREAM_SEEK_END, S_OK, 0},
      {"unknown origin", 100, 0, 3, E_FAIL, 100},
  };
  OpenStream s(Encode("song.qmz", payload));
  ASSERT_TRUE(s.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own absolute position, so the cases do not depend on one another.
    ASSERT_EQ(s->Seek(c.start, STREAM_SEEK_SET, nullptr), S_OK);
    // Seeded with 12345 so that an output the call fails to write would show.
    uint64_t pos = 12345;
    EXPECT_EQ(s->Seek(c.move, c.origin, &pos), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(pos, c.position);
    }
    uint64_t now = 0;
    ASSERT_EQ(s->Seek(0, STREAM_SEEK_CUR, &now), S_OK);
    EXPECT_EQ(now, c.position);
    // What is read there is the payload at that offset.
    EXPECT_EQ(ReadStream(s.get(), 20), payload.substr(std::min<uint64_t>(c.position, 500), 20));
  }
}

TEST_F(QmzStream, StatDescribesThePayload) {
  OpenStream s(Encode("song.qmz", MakePayload(777)));
  ASSERT_TRUE(s.get());
  STATSTG st;
  // Filling with 0xAB makes any field that Stat leaves unset show up as a mismatch.
  std::memset(&st, 0xAB, sizeof st);
  auto before = std::chrono::system_clock::now();
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  // No name string is returned, even though STATFLAG_DEFAULT is passed.
  EXPECT_EQ(st.pwcsName, nullptr);
  EXPECT_EQ(st.type, STGTY_STREAM);
  EXPECT_EQ(st.cbSize, 777u);
  EXPECT_EQ(st.grfMode, 0x08000000u);
  EXPECT_EQ(st.grfLocksSupported, 0u);
  EXPECT_EQ(st.clsid, IID_IStream);
  const uint8_t clsid_bytes[16] = {0x0C, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  // Checks the raw byte layout of the class id as well as its equality with IID_IStream.
  EXPECT_EQ(std::memcmp(&st.clsid, clsid_bytes, 16), 0);
  // FILETIME: 100 ns since 1601.
  uint64_t mtime = (static_cast<uint64_t>(st.mtime.dwHighDateTime) << 32) | st.mtime.dwLowDateTime;
  // 116444736000000000 is the number of 100 ns intervals from 1601 to 1970; the current Unix time
  // in 100 ns units is added to it.
  uint64_t expected = 116444736000000000ull +
                      std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count() / 100;
  EXPECT_NEAR(static_cast<double>(mtime), static_cast<double>(expected), 5e7);  // within 5 s
  // All three times come from the same value.
  EXPECT_EQ(st.atime.dwLowDateTime, st.mtime.dwLowDateTime);
  EXPECT_EQ(st.ctime.dwHighDateTime, st.mtime.dwHighDateTime);
}

TEST_F(QmzStream, QueryInterfaceAnswersStreamAndUnknownOnly) {
  OpenStream s(Encode("song.qmz", MakePayload(200)));
  ASSERT_TRUE(s.get());
  const IID other{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Case {
    const char* name;
    IID iid;
    HRESULT hr;
  };
  for (const Case& c : {Case{"IStream", IID_IStream, S_OK}, Case{"IUnknown", IID_IUnknown, S_OK},
                        Case{"ISequentialStream", IID_ISequentialStream, E_NOINTERFACE},
                        Case{"other", other, E_NOINTERFACE}}) {
    SCOPED_TRACE(c.name);
    // Seeded with a non-null value so that a refused query must set the result to null itself.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(s->QueryInterface(c.iid, &out), c.hr);
    if (c.hr == S_OK) {
      // Both accepted interfaces return the held stream's pointer, and each success adds a
      // reference, which is released here.
      EXPECT_EQ(out, static_cast<void*>(s.get()));  // one identity
      s->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
    void* flat = reinterpret_cast<void*>(1);
    // The flat export gives the same answers as TRUE or FALSE and hands out a referenced pointer
    // when it succeeds.
    EXPECT_EQ(QMZ_QueryInterface(s.handle(), c.iid, &flat), c.hr == S_OK ? TRUE : FALSE);
    if (flat) static_cast<IStream*>(flat)->Release();
  }
  EXPECT_EQ(s->QueryInterface(IID_IStream, nullptr), E_POINTER);
  void* out = reinterpret_cast<void*>(1);
  // An unknown handle fails and still clears the output pointer.
  EXPECT_FALSE(QMZ_QueryInterface(s.handle() + 1000, IID_IStream, &out));
  EXPECT_EQ(out, nullptr);
}

TEST_F(QmzStream, ReferenceCountStartsAtZeroAndIgnoresExtraReleases) {
  HandleGuard h(QMZ_LoadFromFile(Encode("song.qmz", MakePayload(200)).c_str()));
  ASSERT_NE(h.get(), 0);
  void* out = nullptr;
  ASSERT_TRUE(QMZ_QueryInterface(h.get(), IID_IStream, &out));
  auto* s = static_cast<IStream*>(out);
  // QueryInterface raised the count from 0 to 1, so AddRef gives 2.
  EXPECT_EQ(s->AddRef(), 2u);
  EXPECT_EQ(s->Release(), 1u);
  EXPECT_EQ(s->Release(), 0u);
  // The handle still owns the object: a stray Release neither destroys it nor goes negative.
  EXPECT_EQ(s->Release(), 0u);
  // The object survived the extra Release, so the count starts again from 0.
  EXPECT_EQ(s->AddRef(), 1u);
  char buf[10];
  ULONG got = 0;
  EXPECT_EQ(s->Read(buf, 10, &got), S_OK);
  // Ends back at 0, which leaves the object to the handle's Close.
  EXPECT_EQ(s->Release(), 0u);
}

// A consumer that keeps its stream past QMZ_Close holds a live COM object whose file is gone,
// not a dangling pointer; its last Release destroys it.
TEST_F(QmzStream, StreamHeldPastCloseFailsCleanly) {
  int handle = QMZ_LoadFromFile(Encode("song.qmz", MakePayload(200)).c_str());
  ASSERT_NE(handle, 0);
  void* out = nullptr;
  ASSERT_TRUE(QMZ_QueryInterface(handle, IID_IStream, &out));
  auto* s = static_cast<IStream*>(out);
  // Close succeeds once, and after that the number is no longer valid.
  EXPECT_TRUE(QMZ_Close(handle));
  EXPECT_FALSE(QMZ_Close(handle));

  char buf[10];
  // Seeded with 7 so that the failed Read must still set the count to 0.
  ULONG got = 7;
  EXPECT_EQ(s->Read(buf, 10, &got), E_FAIL);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), E_FAIL);
  EXPECT_EQ(s->Write(buf, 1, nullptr), E_FAIL);
  uint32_t n = 0;
  EXPECT_FALSE(QMZ_Read(handle, buf, 10, &n));
  char channel[kQmzAttributeBufferBytes];
  EXPECT_FALSE(QMZ_GetAudioChannel(handle, channel));
  EXPECT_EQ(s->Release(), 0u);  // destroys it (a sanitizer build checks there is no leak)
}

TEST_F(QmzStream, HandlesAreReadOnly) {
  const std::string payload = MakePayload(300);
  std::string path = Encode("song.qmz", payload);
  const std::string before = ReadAll(path);
  {
    OpenStream s(path);
    ASSERT_TRUE(s.get());
    uint32_t written = 99;
    // Seeded with 99 so that the refused write must report 0 bytes.
    EXPECT_FALSE(QMZ_Write(s.handle(), "abc", 3, &written));
    EXPECT_EQ(written, 0u);
    ULONG w = 99;
    // The stream's Write returns S_FALSE, not an error code, and writes nothing.
    EXPECT_EQ(s->Write("abc", 3, &w), S_FALSE);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(ReadStream(s.get(), 300), payload);  // reading is not disturbed
    // The listed methods, which would change the file or share the stream, all return E_NOTIMPL.
    for (HRESULT hr : {s->SetSize(10), s->CopyTo(nullptr, 1, nullptr, nullptr), s->Commit(0), s->Revert(),
                       s->LockRegion(0, 1, 0), s->UnlockRegion(0, 1, 0)})
      EXPECT_EQ(hr, E_NOTIMPL);
    IStream* clone = nullptr;
    EXPECT_EQ(s->Clone(&clone), E_NOTIMPL);
  }
  // The file on disk is unchanged byte for byte after the handle is closed.
  EXPECT_EQ(ReadAll(path), before);
  uint32_t written = 99;
  EXPECT_FALSE(QMZ_Write(0, "abc", 3, &written));
}

TEST_F(QmzStream, ExportsRefuseUnknownHandles) {
  char big[kQmzTextBufferBytes];
  uint32_t n = 0;
  // 0 is what a failed open returns, -1 is negative, and 999999 was never issued.
  for (int handle : {0, -1, 999999}) {
    SCOPED_TRACE(handle);
    EXPECT_FALSE(QMZ_Read(handle, big, 10, &n));
    EXPECT_FALSE(QMZ_GetAudioChannel(handle, big));
    EXPECT_FALSE(QMZ_GetFileInfo(handle, big, big, big, big, big));
    EXPECT_FALSE(QMZ_ModifyFileInfo(handle, "a", "b", "c", "d", "e"));
    EXPECT_FALSE(QMZ_SaveToWMAFile(handle, PathOf("out.wma").c_str()));
    EXPECT_FALSE(QMZ_Close(handle));
  }
  // The refused SaveToWMAFile calls create no output file.
  EXPECT_FALSE(platform::FileExists(PathOf("out.wma")));
}

TEST_F(QmzStream, EmptyAndMissingBuffers) {
  OpenStream s(Encode("song.qmz", MakePayload(300)));
  ASSERT_TRUE(s.get());
  ULONG got = 9;
  // A zero-byte read needs no buffer and succeeds with 0.
  EXPECT_EQ(s->Read(nullptr, 0, &got), S_OK);
  EXPECT_EQ(got, 0u);
  // A missing buffer with a nonzero count is refused with STG_E_INVALIDPOINTER, and the flat
  // export below refuses it too.
  EXPECT_EQ(s->Read(nullptr, 10, &got), STG_E_INVALIDPOINTER);
  uint32_t n = 9;
  EXPECT_TRUE(QMZ_Read(s.handle(), nullptr, 0, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(QMZ_Read(s.handle(), nullptr, 10, &n));
  EXPECT_EQ(s->Stat(nullptr, 0), STG_E_INVALIDPOINTER);
  uint64_t pos = 1;
  ASSERT_EQ(s->Seek(0, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos, 0u);  // nothing was consumed
}
