# Shared build settings for every target of the project.
include(GoogleTest)

# Warnings on everywhere, as errors in every build: local and CI builds then compile with the same
# flags and share their ccache objects.
function(orvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  if(ORVANE_ASAN)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# Every Qt-facing library shares one set of precompiled headers.
function(orvane_qt_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QByteArray> <QtCore/QString> <QtCore/QList> <QtCore/QMap> <QtCore/QHash>
    <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QJsonObject> <QtCore/QJsonValue>
    <QtCore/QObject> <QtCore/QVariant> <QtCore/QDateTime>
    <expected> <functional> <memory> <optional> <variant> <vector>)
endfunction()

# Every .cpp and .h below `dir` (files added later are picked up at build time).
function(orvane_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# One test executable per tests/ folder, labelled with the folder's name.
#   orvane_test_dir(LABEL foundation LIBS orvane_foundation [SOURCES extra.cpp] [EXCLUDE regex])
function(orvane_test_dir)
  cmake_parse_arguments(T "" "LABEL;EXCLUDE" "LIBS;SOURCES" ${ARGN})
  orvane_glob_sources(_srcs "${CMAKE_CURRENT_SOURCE_DIR}")
  if(T_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "${T_EXCLUDE}")
  endif()
  if(NOT _srcs AND NOT T_SOURCES)
    return()
  endif()
  string(REPLACE "-" "_" _name "${T_LABEL}")
  set(_exe "${_name}_tests")
  add_executable(${_exe} ${_srcs} ${T_SOURCES})
  target_link_libraries(${_exe} PRIVATE orvane_test_support ${T_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${_exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  orvane_warnings(${_exe})
  set_target_properties(${_exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  gtest_discover_tests(${_exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT 120
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LC_ALL=C.UTF-8")
endfunction()
