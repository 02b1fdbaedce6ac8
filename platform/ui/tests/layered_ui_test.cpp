#include "platform/ui/tests/test_window.h"
