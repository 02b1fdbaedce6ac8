// Makes the toolkit's critical warnings (a destroyed widget used again, a bad argument) fatal
// while it exists, so a test fails where the warning would only be printed.
#pragma once

namespace ui_test {

class FatalToolkitCriticals {
 public:
  FatalToolkitCriticals();
  ~FatalToolkitCriticals();
  FatalToolkitCriticals(const FatalToolkitCriticals&) = delete;
  FatalToolkitCriticals& operator=(const FatalToolkitCriticals&) = delete;

 private:
  int m_previous;
};

}  // namespace ui_test
