# Helpers shared by every folder.

# Header views. Every target's include directory is a folder of links to the headers it owns, so
# "platform/avi/riff_format.h" resolves only in targets that link platform_avi (directly or
# through a PUBLIC library): the compiler enforces the link graph, the spelling stays root-relative.
# albix_header_view(<target> [HEADERS h ...] [HEADER_DIRS subfolder ...])
# Without HEADERS the view holds every .h of the calling folder that no earlier target named; in a
# folder shared by several targets the others name theirs. HEADER_DIRS adds the .h of subfolders
# that belong to the same target. A header may be in one view only. A program's view is PRIVATE.
function(albix_header_view target)
  cmake_parse_arguments(V "" "" "HEADERS;HEADER_DIRS" ${ARGN})
  if(V_HEADERS)
    list(TRANSFORM V_HEADERS PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE headers)
  else()
    file(GLOB globbed CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    set(headers)
    foreach(header IN LISTS globbed)
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${header}")
      get_property(owner GLOBAL PROPERTY "albix_header_owner:${rel}")
      if(NOT owner)
        list(APPEND headers "${header}")
      endif()
    endforeach()
  endif()
  foreach(sub IN LISTS V_HEADER_DIRS)
    file(GLOB sub_headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.h")
    list(APPEND headers ${sub_headers})
  endforeach()
  set(view "${CMAKE_BINARY_DIR}/views/${target}")
  # Rebuilt on every configure, so a removed or moved header leaves the view too.
  file(REMOVE_RECURSE "${view}")
  if(NOT headers)
    return()
  endif()
  foreach(header IN LISTS headers)
    if(NOT EXISTS "${header}")
      message(FATAL_ERROR "${target}: no header ${header}")
    endif()
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${header}")
    get_property(owner GLOBAL PROPERTY "albix_header_owner:${rel}")
    if(owner)
      message(FATAL_ERROR "${rel} is in the views of both ${owner} and ${target}")
    endif()
    set_property(GLOBAL PROPERTY "albix_header_owner:${rel}" ${target})
    get_filename_component(dir "${view}/${rel}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(CREATE_LINK "${header}" "${view}/${rel}" SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${view}")
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE "${view}")
  else()
    target_include_directories(${target} PUBLIC "${view}")
  endif()
endfunction()

# albix_library(NAME <target> [QT] [SOURCES ...] [GLOB] [LIBS ...] [PUBLIC_LIBS ...]
#               [HEADERS ...] [HEADER_DIRS ...])
# GLOB takes every .cpp of the calling folder (not subfolders), so adding a file needs no edit here.
# HEADERS and HEADER_DIRS shape the header view (albix_header_view).
# A QT library is skipped when ALBIX_QT is off.
function(albix_library)
  cmake_parse_arguments(A "QT;GLOB" "NAME" "SOURCES;LIBS;PUBLIC_LIBS;HEADERS;HEADER_DIRS" ${ARGN})
  if(A_QT AND NOT ALBIX_QT)
    return()
  endif()
  set(srcs ${A_SOURCES})
  if(A_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(APPEND srcs ${globbed})
  endif()
  if(NOT srcs)
    # Header-only: a folder whose sources have not arrived yet, or a public header of its own.
    add_library(${A_NAME} INTERFACE)
    target_link_libraries(${A_NAME} INTERFACE ${A_PUBLIC_LIBS} ${A_LIBS})
  else()
    add_library(${A_NAME} STATIC ${srcs})
    target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_LIBS})
  endif()
  albix_header_view(${A_NAME} HEADERS ${A_HEADERS} HEADER_DIRS ${A_HEADER_DIRS})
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
