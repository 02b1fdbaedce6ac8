// What all named objects share: names, kinds, and refusing what they cannot be.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>

#include "platform/base/error.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_file_mapping.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/tests/ipc_test_support.h"

using namespace platform;
using ipc_test::UniqueName;

namespace {

// Each kind's create-or-open keeps the object it made alive in the returned pointer (empty on
// failure); open only opens.
struct Kind {
  const char* label;
  std::function<std::shared_ptr<void>(std::string_view)> create;
  std::function<bool(std::string_view)> open;
};

template <class Object>
std::shared_ptr<void> Keep(Object object) {
  return object ? std::make_shared<Object>(std::move(object)) : nullptr;
}

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds{
      {"mutex", [](std::string_view n) { return Keep(NamedMutex::Create(n)); },
       [](std::string_view n) { return NamedMutex::Open(n).IsValid(); }},
      {"mapping", [](std::string_view n) { return Keep(NamedFileMapping::Create(n, 4096)); },
       [](std::string_view n) { return NamedFileMapping::Open(n).IsValid(); }},
      {"event", [](std::string_view n) { return Keep(NamedEvent::Create(n)); },
       [](std::string_view n) { return NamedEvent::Open(n).IsValid(); }},
  };
  return kinds;
}

}  // namespace

TEST(NamedObject, BadNamesAreRefusedWithAReadableReason) {
  struct Case {
    std::string name;
    const char* reason;
  };
  const std::vector<Case> cases{
      {"", "empty"},
      {"a/b", "'/'"},
      {"/leading-slash", "'/'"},
      {".", "\".\""},
      {"..", "\".\""},
      {std::string(241, 'n'), "longer"},
      {std::string("nul\0inside", 10), "NUL"},
  };
  for (const Kind& kind : Kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.label) + " named \"" + c.name.substr(0, 20) + "\"");
      EXPECT_FALSE(kind.create(c.name));
      EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
      EXPECT_NE(GetLastErrorText().find(c.reason), std::string::npos) << GetLastErrorText();
      EXPECT_FALSE(kind.open(c.name));
      EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    }
  }
}

TEST(NamedObject, LongestAllowedNameWorks) {
  std::string name = UniqueName("long");
  name.append(240 - name.size(), 'x');
  NamedFileMapping map = NamedFileMapping::Create(name, 16);
  EXPECT_TRUE(map) << GetLastErrorText();
}

TEST(NamedObject, OpeningAnUnknownNameFailsAndLeavesNothingBehind) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.label);
    const std::string name = UniqueName("missing");
    EXPECT_FALSE(kind.open(name));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_NE(GetLastErrorText().find(name), std::string::npos) << GetLastErrorText();
    EXPECT_FALSE(ipc_test::ShmExists(name));
    EXPECT_TRUE(ipc_test::NothingInRuntimeFolderFor(name));
  }
}

TEST(NamedObject, NamesAreCaseSensitive) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.label);
    const std::string name = UniqueName("Case");
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto object = kind.create(name);
    ASSERT_TRUE(object) << GetLastErrorText();
    EXPECT_TRUE(kind.open(name));
    EXPECT_FALSE(kind.open(lower));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  }
}

TEST(NamedObject, KindsShareOneNamespace) {
  // One live object of each kind; every other kind is refused under its name, even when the
  // sizes would match (a mutex object is 44 bytes, an event 8).
  const std::string mutex_name = UniqueName("mutex");
  const std::string mapping_name = UniqueName("mapping");
  const std::string event_name = UniqueName("event");
  NamedMutex mutex = NamedMutex::Create(mutex_name);
  NamedFileMapping mapping = NamedFileMapping::Create(mapping_name, 8);
  NamedEvent event = NamedEvent::Create(event_name);
  ASSERT_TRUE(mutex && mapping && event);

  struct Attempt {
    const char* what;
    std::function<bool()> run;
  };
  const std::vector<Attempt> attempts{
      {"mapping over mutex", [&] { return NamedFileMapping::Create(mutex_name, 44).IsValid(); }},
      {"open mapping over mutex", [&] { return NamedFileMapping::Open(mutex_name).IsValid(); }},
      {"event over mutex", [&] { return NamedEvent::Create(mutex_name).IsValid(); }},
      {"mutex over mapping", [&] { return NamedMutex::Create(mapping_name).IsValid(); }},
      {"event over mapping", [&] { return NamedEvent::Open(mapping_name).IsValid(); }},
      {"mutex over event", [&] { return NamedMutex::Open(event_name).IsValid(); }},
      {"mapping over event", [&] { return NamedFileMapping::Create(event_name, 8).IsValid(); }},
  };
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.what);
    EXPECT_FALSE(a.run());
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    EXPECT_NE(GetLastErrorText().find("not a"), std::string::npos) << GetLastErrorText();
  }
  EXPECT_EQ(mutex.Wait(0), WaitResult::Signaled) << "the refused attempts must not disturb the owner";
  EXPECT_TRUE(mutex.Release());
}
