# Shared build settings for every target of the project.
include(GoogleTest)
include(CheckLinkerFlag)

# What a clean build and a rebuild cost; a macro, so its settings hold for the whole tree.
macro(orvane_build_speed)
  # Qt's test module stamps every file of a target that links it with that target's absolute build and source
  # folders (for QFINDTESTDATA, unused here): no second checkout (a CI clone, a work tree) could reuse a cached object.
  set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
  # __FILE__ relative to the tree (every GoogleTest case records its file), for the same reason.
  add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

  # Files compiled in batches share their headers' parsing and their templates' code generation; the
  # batches themselves are made per folder (orvane_unity_batches).
  set(CMAKE_UNITY_BUILD ${ORVANE_UNITY})
  set(CMAKE_UNITY_BUILD_MODE GROUP)
  # No folder generates a header that another target's moc reads: a target's moc need not wait until the
  # libraries it links are built, and its files compile beside theirs.
  set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)

  # Line tables only in the default build: backtraces keep their functions, files and lines, and full debug
  # information took as long to generate as the code. `./x build --debug` keeps all of it.
  string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
  string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")

  # Some sixty programs link the whole application library; mold links each in a fraction of ld's time.
  check_linker_flag(CXX "-fuse-ld=mold" ORVANE_LINKER_MOLD)
  if(ORVANE_LINKER_MOLD)
    foreach(_kind EXE SHARED MODULE)
      string(APPEND CMAKE_${_kind}_LINKER_FLAGS " -fuse-ld=mold")
    endforeach()
  endif()
endmacro()

# Warnings on everywhere, as errors in every build: local and CI builds then compile with the same
# flags and share their ccache objects.
function(orvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  if(ORVANE_UNITY)
    # A file compiled inside a batch counts as a header to GCC, so a test's fixture in an anonymous namespace,
    # used by the TEST_F outside it, would warn in every batch; the classes are private to the file either way.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# A sanitizer build instruments every target of the tree, the libraries too; a race or an overflow in code
# left out would go unseen.
macro(orvane_sanitizers)
  if(ORVANE_ASAN AND ORVANE_TSAN)
    message(FATAL_ERROR "ORVANE_ASAN and ORVANE_TSAN cannot be combined")
  endif()
  if(ORVANE_ASAN OR ORVANE_TSAN)
    # A report's stacks need functions, files and lines only: line tables keep a whole sanitizer tree (every test
    # program links the application library) at a fraction of full debug information's size and link time.
    foreach(_lang C CXX)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${_lang}_FLAGS_DEBUG "${CMAKE_${_lang}_FLAGS_DEBUG}")
    endforeach()
  endif()
  if(ORVANE_ASAN)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # The sanitizer's metadata gives a position-independent test program millions of relative relocations, which
    # the loader applies at every start, about half of a short test's time under ASan. A fixed-address program
    # needs none; the objects stay position-independent, so the compiler cache is shared.
    string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
  endif()
  if(ORVANE_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  endif()
endmacro()

# Every Qt-facing library shares one set of precompiled headers.
set(ORVANE_PCH_CORE
  <QtCore/QByteArray> <QtCore/QString> <QtCore/QList> <QtCore/QMap> <QtCore/QHash>
  <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QJsonObject> <QtCore/QJsonValue>
  <QtCore/QObject> <QtCore/QVariant> <QtCore/QDateTime>
  <expected> <functional> <memory> <optional> <variant> <vector>)
# What the views add: nearly every file of the application library lays out and paints widgets.
set(ORVANE_PCH_WIDGETS
  <QtCore/QPointer> <QtCore/QTimer> <QtGui/QPainter> <QtGui/QFontMetricsF> <QtWidgets/QApplication>
  <QtWidgets/QBoxLayout> <QtWidgets/QLabel> <QtWidgets/QWidget> <algorithm> <cmath>)
# What the tests add: GoogleTest and Qt's test kit.
set(ORVANE_PCH_TESTS
  <QtCore/QDir> <QtCore/QFile> <QtCore/QTemporaryDir> <QtTest/QSignalSpy> <QtTest/QTest>
  <gmock/gmock.h> <gtest/gtest.h>)

function(orvane_qt_pch target)
  target_precompile_headers(${target} PRIVATE ${ORVANE_PCH_CORE})
endfunction()

function(orvane_widgets_pch target)
  target_precompile_headers(${target} PRIVATE ${ORVANE_PCH_CORE} ${ORVANE_PCH_WIDGETS})
endfunction()

# The test kit's library makes the benchmarks' precompiled header (benchmarks compile like the product); the test
# programs reuse one made with their own optimisation level (orvane_test_programs), since GCC takes a precompiled
# header only where that level matches.
function(orvane_test_pch target)
  if(target STREQUAL "orvane_test_support" OR target STREQUAL "orvane_test_programs_pch")
    target_precompile_headers(${target} PRIVATE ${ORVANE_PCH_CORE} ${ORVANE_PCH_WIDGETS} ${ORVANE_PCH_TESTS})
  else()
    target_precompile_headers(${target} REUSE_FROM orvane_test_programs_pch)
  endif()
endfunction()

function(orvane_bench_pch target)
  target_precompile_headers(${target} REUSE_FROM orvane_test_support)
endfunction()

# A test or screens program's own code is compiled for a quick build, not for speed: what it tests, the
# product's libraries, keeps the build type's optimisation. Optimising the test files at -O2 was the largest
# part of a clean build (a batch of test files compiles in about half the time at -Og), and -Og keeps every
# check and backtrace as it is.
set(ORVANE_TEST_PROGRAM_OPT $<$<NOT:$<CONFIG:Debug>>:-Og>)
function(orvane_test_program_opt target)
  target_compile_options(${target} PRIVATE ${ORVANE_TEST_PROGRAM_OPT})
endfunction()

# Every program under a tests folder (test and screens programs) gets the test programs' optimisation; libraries
# keep the product's flags, since the benchmarks link them too.
function(orvane_test_programs dir)
  get_property(_targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t ${_targets})
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      orvane_test_program_opt(${_t})
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(_d ${_subdirs})
    orvane_test_programs("${_d}")
  endforeach()
endfunction()

# Batches of the unity build, made folder by folder from each folder's files in name order, so a file added
# to one folder moves only that folder's later batches (and the compiler cache keeps the rest). Files of a
# target without a batch are compiled alone. APART <regex>: files with a line matching it are batched on their
# own, so a program that links this static library for its other files does not load what they use (a batch
# is one object: taking one function of it takes everything it calls).
set(ORVANE_UNITY_BATCH_SIZE 12)
function(orvane_unity_batches target)
  if(NOT ORVANE_UNITY)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "APART" "")
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_source_dir ${target} SOURCE_DIR)
  set(_dirs "")
  foreach(_src IN LISTS _sources)
    if(NOT _src MATCHES "\\.(cpp|c)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH _src BASE_DIRECTORY "${_source_dir}" NORMALIZE OUTPUT_VARIABLE _abs)
    cmake_path(GET _abs PARENT_PATH _dir)
    string(MAKE_C_IDENTIFIER "${_dir}" _key)
    list(APPEND _files_${_key} "${_abs}")
    list(APPEND _dirs "${_dir}")
  endforeach()
  list(REMOVE_DUPLICATES _dirs)
  foreach(_dir IN LISTS _dirs)
    string(MAKE_C_IDENTIFIER "${_dir}" _key)
    cmake_path(RELATIVE_PATH _dir BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE _name)
    string(MAKE_C_IDENTIFIER "${_name}" _name)
    set(_files ${_files_${_key}})
    list(SORT _files)
    set(_index 0)
    set(_apart_index 0)
    foreach(_file IN LISTS _files)
      set(_hits "")
      if(_arg_APART)
        file(STRINGS "${_file}" _hits REGEX "${_arg_APART}" LIMIT_COUNT 1)
      endif()
      if(_hits)
        math(EXPR _batch "${_apart_index} / ${ORVANE_UNITY_BATCH_SIZE}")
        set(_group "${_name}_apart_${_batch}")
        math(EXPR _apart_index "${_apart_index} + 1")
      else()
        math(EXPR _batch "${_index} / ${ORVANE_UNITY_BATCH_SIZE}")
        set(_group "${_name}_${_batch}")
        math(EXPR _index "${_index} + 1")
      endif()
      set_source_files_properties("${_file}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${_group}")
    endforeach()
  endforeach()
endfunction()

# Qt's moc behind a launcher that leaves out the compiler's own include folders (cmake/moc-launcher.sh.in).
function(orvane_moc_launcher)
  get_target_property(_moc Qt6::moc IMPORTED_LOCATION)
  if(NOT _moc)
    return()
  endif()
  set(_dirs ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} ${CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES})
  list(REMOVE_DUPLICATES _dirs)
  set(_dropped "")
  foreach(_dir IN LISTS _dirs)
    if(_dropped)
      string(APPEND _dropped "|")
    endif()
    string(APPEND _dropped "\"-I${_dir}\"")
  endforeach()
  set(ORVANE_MOC_REAL "${_moc}")
  set(ORVANE_MOC_DROPPED "${_dropped}")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/moc-launcher.sh.in" "${CMAKE_BINARY_DIR}/generated/moc-launcher.sh"
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(ORVANE_MOC_LAUNCHER "${CMAKE_BINARY_DIR}/generated/moc-launcher.sh" PARENT_SCOPE)
endfunction()

# Qt's moc only for targets with a class it must read: for every other program the step and the empty file it
# compiles cost a dozen seconds each, some seventy times over. Run once, after every folder has made its targets.
function(orvane_moc_only_where_needed dir)
  get_property(_targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY" OR _type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(_automoc ${_target} AUTOMOC)
    if(NOT _automoc)
      continue()
    endif()
    get_target_property(_sources ${_target} SOURCES)
    get_target_property(_source_dir ${_target} SOURCE_DIR)
    set(_needed OFF)
    foreach(_src IN LISTS _sources)
      cmake_path(ABSOLUTE_PATH _src BASE_DIRECTORY "${_source_dir}" OUTPUT_VARIABLE _abs)
      if(EXISTS "${_abs}")
        file(STRINGS "${_abs}" _hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
        if(_hits)
          set(_needed ON)
          break()
        endif()
      endif()
    endforeach()
    if(NOT _needed)
      set_target_properties(${_target} PROPERTIES AUTOMOC OFF)
    elseif(ORVANE_MOC_LAUNCHER)
      set_target_properties(${_target} PROPERTIES AUTOMOC_EXECUTABLE "${ORVANE_MOC_LAUNCHER}")
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    orvane_moc_only_where_needed("${_sub}")
  endforeach()
endfunction()

# Every .cpp and .h below `dir` (files added later are picked up at build time).
function(orvane_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# One test executable per tests/ folder, labelled with the folder's name.
#   orvane_test_dir(LABEL foundation LIBS orvane_foundation [SOURCES extra.cpp] [EXCLUDE regex])
# A second program of a folder: NAME gives its name and ONLY the files (a regex) it takes; SERIAL runs each of
# its tests with no other test beside it (for tests of one machine-wide thing, such as a keyring item); TIMEOUT
# gives its tests longer than the usual 120 seconds.
function(orvane_test_dir)
  cmake_parse_arguments(T "SERIAL" "LABEL;EXCLUDE;NAME;ONLY;TIMEOUT" "LIBS;SOURCES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  orvane_glob_sources(_srcs "${CMAKE_CURRENT_SOURCE_DIR}")
  if(T_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "${T_EXCLUDE}")
  endif()
  if(T_ONLY)
    list(FILTER _srcs INCLUDE REGEX "${T_ONLY}")
  endif()
  if(NOT _srcs AND NOT T_SOURCES)
    return()
  endif()
  string(REPLACE "-" "_" _name "${T_LABEL}")
  set(_exe "${_name}_tests")
  if(T_NAME)
    set(_exe "${T_NAME}")
  endif()
  set(_serial "")
  if(T_SERIAL)
    set(_serial RUN_SERIAL TRUE)
  endif()
  add_executable(${_exe} ${_srcs} ${T_SOURCES})
  target_link_libraries(${_exe} PRIVATE orvane_test_main orvane_test_support ${T_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${_exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  orvane_warnings(${_exe})
  orvane_test_pch(${_exe})
  orvane_unity_batches(${_exe})
  # Exported symbols name our own functions in a crash report's backtrace.
  set_target_properties(${_exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests" ENABLE_EXPORTS ON)
  gtest_discover_tests(${_exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT} ${_serial}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LC_ALL=C.UTF-8")
endfunction()
