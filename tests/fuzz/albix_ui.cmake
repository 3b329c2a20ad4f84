# The list files the program reads from outside: photo lists and the template list.
albix_fuzzer(NAME fuzz_list_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/albix_ui/list_files_fuzz.cpp
  LIBS albix_list_files RUNS 20000)
