/*
 * Makes GLib critical messages fatal while the object lives by adding G_LOG_LEVEL_CRITICAL to the
 * always-fatal mask; the mask returned is restored on destruction.
 */
#include "platform/ui/tests/toolkit_log.h"

#include <glib.h>

namespace ui_test {

FatalToolkitCriticals::FatalToolkitCriticals()
    : m_previous(g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL))) {}

FatalToolkitCriticals::~FatalToolkitCriticals() { g_log_set_always_fatal(static_cast<GLogLevelFlags>(m_previous)); }

}  // namespace ui_test
