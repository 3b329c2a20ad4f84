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

# A Qt library's files are compiled in units of a few files each: every file alone parsed Qt's
# headers again, which took most of its compile. A few files a unit keep the units spread over the
# cores. File-local names of one library's files must differ; GCC's subobject-linkage warning is off
# as for the test programs. The other libraries' compiles are mostly their own optimization.
option(ALBIX_UNITY_LIBS "Compile the files of each Qt library in units of a few files" ON)
set(ALBIX_UNITY_LIB_BATCH 6 CACHE STRING "Files of a library compiled as one unit")
# Compiles the files of `target` in units of `batch` files (0: all in one) when `enabled`.
function(albix_unity target enabled batch)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(NOT enabled OR count LESS 2)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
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
    if(A_QT)
      albix_unity(${A_NAME} ${ALBIX_UNITY_LIBS} ${ALBIX_UNITY_LIB_BATCH})
    endif()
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
  target_link_libraries(${host} PRIVATE GTest::gtest)
  # No mock framework: no test uses it, and it made the header a fifth larger to load in every compile.
  set(headers <gtest/gtest.h> <algorithm> <array> <cstdint> <cstring> <filesystem> <fstream>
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

# A test program's files are compiled as one: each file alone paid the precompiled header's load
# and the headers of what it tests again. File-local names of one program's files must differ.
# GCC warns (subobject-linkage) on a fixture of an anonymous namespace in an included file: a type
# of a header that several units include would break the one-definition rule, which a program
# compiled as one unit cannot, so that warning is off for these units.
option(ALBIX_UNITY_TESTS "Compile the files of each test program together" ON)

function(albix_test_definitions target)
  target_compile_definitions(${target} PRIVATE
    ALBIX_SHARED_DIR="${ALBIX_SHARED_DIR}"
    ALBIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ALBIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# albix_test(NAME <exe> LABEL unit|widget|integration|conformance [QT] [THREADS] [SANITIZED_SHARDS k] [COST n]
#            SOURCES ... LIBS ...)
# Registers every GoogleTest case as its own CTest test, discovered when the tests run (in the
# sanitizer build, the program as one test, or as k tests NAME.1..NAME.k that each run every k-th
# case, for a program too long for one process). Each test
# also gets the label qt or noqt (whether it reaches Qt): the sanitizer run takes the noqt ones and
# the widget ones, and builds them through the target sanitizer_tests. A test added with add_test
# directly names one of the two labels itself. COST n starts the program's tests before those
# without one (a fresh build has no recorded times for CTest to order by): for the programs whose
# cases take many seconds, so that they do not end the run alone. THREADS marks a program that tests
# code running threads of its own: the thread sanitizer build (ALBIX_TSAN) labels it tsan and builds
# it through the target tsan_tests, each program one test as under the other sanitizers.
function(albix_test)
  cmake_parse_arguments(A "QT;THREADS" "NAME;LABEL;TIMEOUT;SANITIZED_SHARDS;COST" "SOURCES;LIBS" ${ARGN})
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
  if(NOT A_COST)
    set(A_COST 0)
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
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  albix_test_definitions(${A_NAME})
  albix_unity(${A_NAME} ${ALBIX_UNITY_TESTS} 0)
  # A pkg-config library brings flags of its own (-pthread), with which the shared header is refused.
  if(ALBIX_PCH AND NOT A_LIBS MATCHES "PkgConfig::")
    albix_test_pch_host(host "${links_qt}")
    target_precompile_headers(${A_NAME} REUSE_FROM ${host})
  endif()
  set(labels "${A_LABEL};${qt_label}")
  if(A_THREADS)
    list(APPEND labels tsan)
  endif()
  if(ALBIX_SANITIZE OR ALBIX_TSAN)
    # Under the sanitizers a program runs all its cases in one process: a sanitized start with its
    # exit-time leak scan costs about half a second, which a process per case paid hundreds of times.
    if(NOT A_SANITIZED_SHARDS OR A_SANITIZED_SHARDS LESS 2)
      add_test(NAME ${A_NAME} COMMAND ${A_NAME} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
      set_tests_properties(${A_NAME} PROPERTIES LABELS "${labels}" TIMEOUT 1800 COST ${A_COST})
    else()
      # GoogleTest's own sharding: shard i of k runs the cases whose index is i modulo k.
      math(EXPR last "${A_SANITIZED_SHARDS} - 1")
      foreach(i RANGE 0 ${last})
        math(EXPR n "${i} + 1")
        add_test(NAME ${A_NAME}.${n} COMMAND ${A_NAME} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
        # Started first while CTest has no times of its own yet, the long ones end with the rest.
        set_tests_properties(${A_NAME}.${n} PROPERTIES LABELS "${labels}" TIMEOUT 1800 COST 40
          ENVIRONMENT "GTEST_TOTAL_SHARDS=${A_SANITIZED_SHARDS};GTEST_SHARD_INDEX=${i}")
      endforeach()
    endif()
  else()
    gtest_discover_tests(${A_NAME}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT} COST ${A_COST}
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    # The discovery passes one label only; the second is set on the discovered cases after it.
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_labels.cmake")
    file(WRITE "${labels_file}" "foreach(t IN LISTS ${A_NAME}_TESTS)\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${A_LABEL};${qt_label}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
  if(NOT uses_qt OR A_LABEL STREQUAL "widget")
    add_dependencies(sanitizer_tests ${A_NAME})
  endif()
  if(A_THREADS)
    add_dependencies(tsan_tests ${A_NAME})
  endif()
endfunction()

# albix_fuzzer(NAME <exe> SOURCES ... LIBS ... [RUNS n] [SHARDS k] [CORPUS dir])
# Built only in the fuzzing build; CTest runs it for a fixed number of iterations. A target whose
# count takes long in one process runs as k tests NAME.1..NAME.k, each for its share of the count
# with a seed of its own (1..k), so that CTest can spread them over the cores.
function(albix_fuzzer)
  cmake_parse_arguments(A "" "NAME;RUNS;SHARDS;CORPUS" "SOURCES;LIBS" ${ARGN})
  foreach(lib IN LISTS A_LIBS)
    if(NOT TARGET ${lib} AND NOT lib MATCHES "::|^-")
      message(STATUS "skipping fuzzer ${A_NAME}: ${lib} is not built here")
      return()
    endif()
  endforeach()
  if(NOT A_RUNS)
    set(A_RUNS 20000)
  endif()
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${A_NAME} PRIVATE ALBIX_SHARED_DIR="${ALBIX_SHARED_DIR}")
  add_dependencies(fuzzers ${A_NAME})
  # The shares add up to the whole count.
  math(EXPR share "(${A_RUNS} + ${A_SHARDS} - 1) / ${A_SHARDS}")
  set(left ${A_RUNS})
  foreach(i RANGE 1 ${A_SHARDS})
    if(A_SHARDS EQUAL 1)
      set(test ${A_NAME})
    else()
      set(test ${A_NAME}.${i})
    endif()
    if(share GREATER left)
      set(share ${left})
    endif()
    math(EXPR left "${left} - ${share}")
    set(corpus_args)
    if(A_CORPUS)
      # A copy per test, so libFuzzer's additions never land in the source tree nor in another
      # share's inputs.
      set(work "${CMAKE_CURRENT_BINARY_DIR}/${test}.corpus")
      set(corpus_args "${work}" "${A_CORPUS}")
    endif()
    add_test(NAME ${test}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
              "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan-qt.supp"
              "$<TARGET_FILE:${A_NAME}>" -runs=${share} -seed=${i} -max_len=65536 -timeout=20 -rss_limit_mb=2048
              ${corpus_args})
    if(A_CORPUS)
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED ${test}_corpus)
      add_test(NAME ${test}_corpus COMMAND ${CMAKE_COMMAND} -E make_directory "${work}")
      set_tests_properties(${test}_corpus PROPERTIES FIXTURES_SETUP ${test}_corpus LABELS fuzz)
    endif()
    # Before the sanitized programs, most of which are shorter.
    set_tests_properties(${test} PROPERTIES LABELS fuzz TIMEOUT 900 COST 20)
  endforeach()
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

# Whether moc has work in a target: a source, or the header beside it, declares a Qt object or
# includes a moc output; and whether rcc has (a .qrc among the sources).
function(albix_needs_moc out_moc out_rcc target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(moc FALSE)
  set(rcc FALSE)
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<")
      set(moc TRUE)
      set(rcc TRUE)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY "${dir}" OUTPUT_VARIABLE path)
    if(path MATCHES "\\.qrc$")
      set(rcc TRUE)
      continue()
    endif()
    cmake_path(REPLACE_EXTENSION path ".h" OUTPUT_VARIABLE beside)
    foreach(file IN ITEMS "${path}" "${beside}")
      if(NOT moc AND EXISTS "${file}")
        file(STRINGS "${file}" hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include *[\"<](moc_[^\">]*|[^\">]*\\.moc)[\">]")
        if(hits)
          set(moc TRUE)
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out_moc} ${moc} PARENT_SCOPE)
  set(${out_rcc} ${rcc} PARENT_SCOPE)
endfunction()

# Automatic moc and rcc only where Qt is linked and there is something for them to do: with CMAKE_AUTOMOC on, every target otherwise gets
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
        else()
          albix_needs_moc(needs_moc needs_rcc ${target})
          if(NOT needs_moc)
            set_target_properties(${target} PROPERTIES AUTOMOC OFF)
          endif()
          if(NOT needs_rcc)
            set_target_properties(${target} PROPERTIES AUTORCC OFF)
          endif()
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()
