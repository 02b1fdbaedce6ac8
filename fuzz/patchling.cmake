suite_fuzz(NAME update_manifest SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_manifest_fuzz.cpp LIBS PatchlingCore platform)
suite_fuzz(NAME update_archive SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_archive_fuzz.cpp LIBS PatchlingCore platform)
