/*
 * Checks the GUID text functions and per-thread apartment counting. Round trips parse each
 * spelling through both CLSIDFromString and IIDFromString, format it with GuidToString and
 * StringFromGUID2, and parse the output again. Each malformed string breaks one rule of the fixed
 * layout. Both wrappers must return their own failure code and reset the output to GUID_NULL. The
 * apartment test walks one thread's count through nested, conflicting, other-thread and unmatched
 * calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/com/combase.h"

using namespace platform;

namespace {

constexpr GUID kCamera{0xF93A0F10, 0x9A4D, 0x4EF4, {0xB8, 0xDC, 0x04, 0xAF, 0xAC, 0x5C, 0x73, 0xE6}};
constexpr GUID kVideoInput{0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

TEST(GuidText, ParsesAnyCaseAndFormatsUpperCase) {
  struct Case {
    const char* text;
    GUID expected;
    const char* formatted;
  } cases[] = {
      {"{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}", kCamera, "{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}"},
      {"{f93a0f10-9a4d-4ef4-b8dc-04afac5c73e6}", kCamera, "{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}"},
      {"{860BB310-5D01-11d0-BD3B-00A0C9223196}", kVideoInput, "{860BB310-5D01-11D0-BD3B-00A0C9223196}"},
      {"{00000000-0000-0000-C000-000000000046}", IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {"{0C733A30-2A1C-11CE-ADE5-00AA0044773D}", IID_ISequentialStream, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(c.text, &clsid), S_OK);
    EXPECT_EQ(clsid, c.expected);
    IID iid{};
    ASSERT_EQ(IIDFromString(c.text, &iid), S_OK);
    EXPECT_EQ(iid, c.expected);
    EXPECT_EQ(GuidToString(clsid), c.formatted);
    // 39 bytes is the smallest buffer StringFromGUID2 accepts; the 38-byte one below gets 0.
    char buf[39];
    EXPECT_EQ(StringFromGUID2(clsid, buf, sizeof buf), 39);
    EXPECT_STREQ(buf, c.formatted);
    GUID back{};
    EXPECT_TRUE(GuidFromString(GuidToString(clsid), &back));
    EXPECT_EQ(back, clsid);
  }
  char small[38];
  EXPECT_EQ(StringFromGUID2(kCamera, small, sizeof small), 0);
  // Starts non-null so the reset to GUID_NULL for null text is visible.
  CLSID none = kCamera;
  EXPECT_EQ(CLSIDFromString(nullptr, &none), S_OK);
  EXPECT_EQ(none, GUID_NULL);
}

TEST(GuidText, MalformedTextIsRejected) {
  const char* cases[] = {
      "",
      "F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6",      // no braces
      "{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6",     // no closing brace
      "{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}x",   // trailing text
      "{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E}",     // one digit short
      "{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6E}",   // one digit long
      "{G93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}",    // not hex
      "{F93A0F10-9A4D-4EF4-B8DCX04AFAC5C73E6}",    // wrong separator
      "{F93A0F109-A4D-4EF4-B8DC-04AFAC5C73E6}",    // separator moved
      "(F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6)",    // wrong brackets
      "{+93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}",    // a sign a number parser would take
      "{ 93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}",    // a blank a number parser would skip
      "{0x3A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}",    // a hex prefix
      "{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73-6}",    // a dash inside the last group
      "{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73\xC3\xA9}",  // non-ASCII
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // Starting from a real GUID makes the reset to GUID_NULL on failure observable.
    CLSID clsid = kCamera;
    EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, GUID_NULL);
    IID iid = kCamera;
    EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG);
    EXPECT_EQ(iid, GUID_NULL);
  }
}

TEST(Apartment, InitialisationIsCountedPerThread) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // The count is now 2, so two CoUninitialize calls are needed.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // The mode conflict is not counted, so the count stays 2.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  HRESULT other_thread = E_FAIL;
  std::thread([&] {
    other_thread = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
  }).join();
  EXPECT_EQ(other_thread, S_OK) << "another thread has its own apartment";
  CoUninitialize();
  // After one CoUninitialize the count is 1, so the apartment mode still holds.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE) << "one call is still open";
  CoUninitialize();
  // The count reached 0, so a new mode may start.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
  CoUninitialize();  // unmatched: ignored
  // S_OK shows the unmatched CoUninitialize left no debt behind.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  CoUninitialize();
}

}  // namespace
