albix_fuzzer(NAME sonify_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/sonify_fuzz.cpp LIBS sonify_decoder RUNS 1500)
