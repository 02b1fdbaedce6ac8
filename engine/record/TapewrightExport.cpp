// Tapewright.so: the recorder library's one export.
#include <new>

#include "Common/ComponentFactory.h"
#include "engine/record/RecordGraph.h"

SUITE_EXPORT IRecord* CreateInstance() { return new (std::nothrow) CRecordGraph; }
