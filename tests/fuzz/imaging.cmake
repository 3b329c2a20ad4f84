# Photo decoding through the imaging layer (libvips does the parsing; this checks our handling).
albix_fuzzer(NAME fuzz_imaging_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/imaging_load_fuzz.cpp
             LIBS platform_imaging RUNS 500 CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/imaging)
