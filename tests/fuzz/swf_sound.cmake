# Tag reader, sound-stream and MP3 frame procedures, and the converter's sound extraction.
albix_fuzzer(NAME swf_sound_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/swf_sound_fuzzer.cpp
             LIBS albix_compiler reelcast_core test_support_swf platform_system test_support_tempdir RUNS 8000)
