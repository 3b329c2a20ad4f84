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

# Whether the link items (targets or names) reach Qt, through the links of our own targets.
function(albix_reaches_qt out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "(^|[:<;])Qt[0-9]*::")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET "${item}" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    get_target_property(type ${item} TYPE)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${item} LINK_LIBRARIES)
      if(links)
        list(APPEND todo ${links})
      endif()
    endif()
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND todo ${links})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# The tests' own code is compiled unoptimized: it was half of every build's compile time, and what
# it tests (the libraries) keeps its optimization. Called at the top of the test folders.
option(ALBIX_OPTIMIZE_TESTS "Optimize the tests' own code as the libraries are" OFF)
macro(albix_test_code_options)
  if(NOT ALBIX_OPTIMIZE_TESTS)
    add_compile_options(-O0)
  endif()
endmacro()

# The precompiled GoogleTest and standard headers every test reuses: parsing them took most of
# each test file's compile. One host target per flag set, since a precompiled header is only taken
# by compiles with the same code-generation flags and macros (Qt's -fPIC among them).
option(ALBIX_PCH "Precompile the test framework and standard headers of the tests" ON)
function(albix_test_pch_host out uses_qt)
  if(uses_qt)
    set(host albix_test_pch_qt)
  else()
    set(host albix_test_pch)
  endif()
  set(${out} ${host} PARENT_SCOPE)
  if(TARGET ${host})
    return()
  endif()
  set(stub "${CMAKE_BINARY_DIR}/${host}.cpp")
  if(NOT EXISTS "${stub}")
    file(WRITE "${stub}" "int main() { return 0; }\n")
  endif()
  add_executable(${host} "${stub}")
  target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock)
  set(headers <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <cstdint> <cstring> <filesystem> <fstream>
              <functional> <map> <memory> <optional> <sstream> <string> <string_view> <vector>)
  if(uses_qt)
    # For Qt's flags and macros only (-fPIC, QT_CORE_LIB, which every Qt test has: a macro the header
    # was made with must be defined where it is used). No Qt headers: theirs define slots, signals
    # and emit, which the tests' own headers may use before they include Qt.
    target_link_libraries(${host} PRIVATE Qt6::Core)
  endif()
  albix_test_definitions(${host})
  target_precompile_headers(${host} PRIVATE ${headers})
endfunction()

function(albix_test_definitions target)
  target_compile_definitions(${target} PRIVATE
    ALBIX_SHARED_DIR="${ALBIX_SHARED_DIR}"
    ALBIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ALBIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# albix_test(NAME <exe> LABEL unit|widget|integration|conformance [QT] SOURCES ... LIBS ...)
# Registers every GoogleTest case as its own CTest test, discovered when the tests run. Each test
# also gets the label qt or noqt (whether it reaches Qt): the sanitizer run takes the noqt ones and
# the widget ones, and builds them through the target sanitizer_tests. A test added with add_test
# directly names one of the two labels itself.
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
  # A QT test may reach Qt only through a program it starts; the header host goes by the links.
  albix_reaches_qt(links_qt ${A_LIBS})
  set(uses_qt ${links_qt})
  if(A_QT)
    set(uses_qt TRUE)
  endif()
  if(uses_qt)
    set(qt_label qt)
  else()
    set(qt_label noqt)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  albix_test_definitions(${A_NAME})
  # A pkg-config library brings flags of its own (-pthread), with which the shared header is refused.
  if(ALBIX_PCH AND NOT A_LIBS MATCHES "PkgConfig::")
    albix_test_pch_host(host "${links_qt}")
    target_precompile_headers(${A_NAME} REUSE_FROM ${host})
  endif()
  gtest_discover_tests(${A_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  # The discovery passes one label only; the second is set on the discovered cases after it.
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_labels.cmake")
  file(WRITE "${labels_file}" "foreach(t IN LISTS ${A_NAME}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${A_LABEL};${qt_label}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  if(NOT uses_qt OR A_LABEL STREQUAL "widget")
    add_dependencies(sanitizer_tests ${A_NAME})
  endif()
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

# Automatic moc and rcc only where Qt is linked: with CMAKE_AUTOMOC on, every target otherwise gets
# its own scan step and an empty moc file to compile. Called once, after every folder.
function(albix_autogen_only_for_qt)
  set(dirs "${CMAKE_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        albix_reaches_qt(uses_qt ${target})
        if(NOT uses_qt)
          set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()
