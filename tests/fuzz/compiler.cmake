# The album build over arbitrary template rows and slot values, and the music distribution and
# block writer over arbitrary music.
albix_fuzzer(NAME compiler_album_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/compiler_album_fuzzer.cpp
             LIBS albix_compiler platform_system test_support_tempdir RUNS 6000)
