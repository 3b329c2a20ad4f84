# The WAV reader takes outside files (decoded music, raw sound dumps of movies).
albix_fuzzer(NAME avi_wav_reader_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/avi/wav_reader_fuzz.cpp
             LIBS platform_avi RUNS 30000 CORPUS ${CMAKE_CURRENT_LIST_DIR}/avi/wav_corpus)
