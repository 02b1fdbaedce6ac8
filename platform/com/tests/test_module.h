// Identities shared by the COM tests and their test module.
#pragma once

#include "platform/com/unknwn.h"

namespace comtest {

// Served by the test module.
inline constexpr platform::CLSID CLSID_TestThing{
    0x0D8C7E61, 0x5B3A, 0x4F0E, {0x9C, 0x21, 0x7A, 0x6B, 0x5E, 0x4D, 0x3C, 0x2B}};
// Not served by the test module (its factory refuses it).
inline constexpr platform::CLSID CLSID_NotInModule{
    0x2E4F6A81, 0x1C3D, 0x4B5E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
// {5A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}
inline constexpr platform::IID IID_ITestValue{
    0x5A1B2C3D, 0x4E5F, 0x4061, {0x82, 0x73, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9}};

inline constexpr int kModuleValue = 42;

class ITestValue : public platform::IUnknown {
 public:
  virtual int GetValue() = 0;

 protected:
  ~ITestValue() = default;
};

}  // namespace comtest
