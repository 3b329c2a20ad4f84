# The list files the program reads from outside: photo lists and the template list.
albix_fuzzer(NAME fuzz_list_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup/list_files_fuzz.cpp
  LIBS albix_startup RUNS 20000)
