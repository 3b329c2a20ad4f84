# Damaged copies of our own Jet files fed to the reader. The corpus keeps edits that once made
# libmdb read past its buffers, loop or take gigabytes inside its catalog property decoding.
albix_fuzzer(NAME jet_reader_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/jet_reader_fuzzer.cpp
  LIBS platform_jet RUNS 3000 SHARDS 2 CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/jet)
