# Helpers shared by every folder.

# albix_library(NAME <target> [QT] [SOURCES ...] [GLOB] [LIBS ...] [PUBLIC_LIBS ...])
# GLOB takes every .cpp of the calling folder (not subfolders), so adding a file needs no edit here.
# A QT library is skipped when ALBIX_QT is off.
function(albix_library)
  cmake_parse_arguments(A "QT;GLOB" "NAME" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  if(A_QT AND NOT ALBIX_QT)
    return()
  endif()
  set(srcs ${A_SOURCES})
  if(A_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(APPEND srcs ${globbed})
  endif()
  if(NOT srcs)
    # A folder whose sources have not arrived yet still offers its headers.
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${A_NAME} INTERFACE ${A_PUBLIC_LIBS} ${A_LIBS})
    return()
  endif()
  add_library(${A_NAME} STATIC ${srcs})
  target_include_directories(${A_NAME} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_LIBS})
endfunction()

# albix_test(NAME <exe> LABEL unit|widget|integration|conformance [QT] SOURCES ... LIBS ...)
# Registers every GoogleTest case as its own CTest test, discovered when the tests run.
function(albix_test)
  cmake_parse_arguments(A "QT" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(A_QT AND NOT ALBIX_QT)
    return()
  endif()
  foreach(lib IN LISTS A_LIBS)
    if(NOT TARGET ${lib} AND NOT lib MATCHES "::|^-")
      message(STATUS "skipping test ${A_NAME}: ${lib} is not built here")
      return()
    endif()
  endforeach()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${A_NAME} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(${A_NAME} PRIVATE
    ALBIX_SHARED_DIR="${ALBIX_SHARED_DIR}"
    ALBIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ALBIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${A_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# albix_fuzzer(NAME <exe> SOURCES ... LIBS ... [RUNS n] [CORPUS dir])
# Built only in the fuzzing build; CTest runs it for a fixed number of iterations.
function(albix_fuzzer)
  cmake_parse_arguments(A "" "NAME;RUNS;CORPUS" "SOURCES;LIBS" ${ARGN})
  foreach(lib IN LISTS A_LIBS)
    if(NOT TARGET ${lib} AND NOT lib MATCHES "::|^-")
      message(STATUS "skipping fuzzer ${A_NAME}: ${lib} is not built here")
      return()
    endif()
  endforeach()
  if(NOT A_RUNS)
    set(A_RUNS 20000)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  target_include_directories(${A_NAME} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${A_NAME} PRIVATE ALBIX_SHARED_DIR="${ALBIX_SHARED_DIR}")
  add_dependencies(fuzzers ${A_NAME})
  set(corpus_args)
  if(A_CORPUS)
    # A copy, so libFuzzer's additions never land in the source tree.
    set(work "${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}.corpus")
    set(corpus_args "${work}" "${A_CORPUS}")
  endif()
  add_test(NAME ${A_NAME}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
            "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan-qt.supp"
            "$<TARGET_FILE:${A_NAME}>" -runs=${A_RUNS} -seed=1 -max_len=65536 -timeout=20 -rss_limit_mb=2048 ${corpus_args})
  if(A_CORPUS)
    set_tests_properties(${A_NAME} PROPERTIES FIXTURES_REQUIRED ${A_NAME}_corpus)
    add_test(NAME ${A_NAME}_corpus COMMAND ${CMAKE_COMMAND} -E make_directory "${work}")
    set_tests_properties(${A_NAME}_corpus PROPERTIES FIXTURES_SETUP ${A_NAME}_corpus LABELS fuzz)
  endif()
  set_tests_properties(${A_NAME} PROPERTIES LABELS fuzz TIMEOUT 900)
endfunction()

# Adds every subfolder of the calling folder that has a CMakeLists.txt, so a new area needs no edit
# of its parent.
function(albix_add_area_dirs)
  file(GLOB area_dirs CONFIGURE_DEPENDS LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(d IN LISTS area_dirs)
    if(IS_DIRECTORY "${d}" AND EXISTS "${d}/CMakeLists.txt")
      add_subdirectory("${d}")
    endif()
  endforeach()
endfunction()
