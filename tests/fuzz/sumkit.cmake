# Outside input of the digest component: the registry file text, and digests of arbitrary bytes
# fed in arbitrary pieces.
albix_fuzzer(NAME fuzz_registry_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/sumkit/registry_file_fuzz.cpp
  LIBS platform_com RUNS 20000)
albix_fuzzer(NAME fuzz_md5_split SOURCES ${CMAKE_CURRENT_LIST_DIR}/sumkit/md5_split_fuzz.cpp
  LIBS sumkit_core RUNS 20000)
