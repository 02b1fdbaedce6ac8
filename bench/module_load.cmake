# Loading the engine libraries: what each costs a process before its first frame.
suite_bench(NAME module_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_load.cpp)
target_link_libraries(bench_module_load PRIVATE dl)
