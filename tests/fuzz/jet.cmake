# Damaged copies of our own Jet files fed to the reader.
albix_fuzzer(NAME jet_reader_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/jet_reader_fuzzer.cpp
  LIBS platform_jet RUNS 3000)
