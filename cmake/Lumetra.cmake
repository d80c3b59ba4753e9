# Helpers that keep each subsystem's CMakeLists to a few lines: sources are found by
# glob, so adding a file pair needs no build edit.

# lumetra_filter_sources(<list var> <dir> <sub-folders>)
# Drops from the list the files under tests/, testing/, fuzz/ or programs/ and under the named
# sub-folders of dir. Paths are matched relative to dir, so the folders above the
# checkout (a checkout under ~/tests, say) never count.
function(lumetra_filter_sources var dir excluded)
  set(kept)
  foreach(src ${${var}})
    file(RELATIVE_PATH rel ${dir} ${src})
    set(drop FALSE)
    if(rel MATCHES "(^|/)(tests|testing|fuzz|programs)/")
      set(drop TRUE)
    endif()
    foreach(sub ${excluded})
      string(LENGTH "${sub}/" n)
      string(SUBSTRING "${rel}" 0 ${n} head)
      if(head STREQUAL "${sub}/")
        set(drop TRUE)
      endif()
    endforeach()
    if(NOT drop)
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# lumetra_library(NAME <target> [DIR <folder>] [DEPS <targets...>] [EXCLUDE <sub-folders...>])
# One static library of every .cpp under DIR except tests/, testing/, fuzz/, tools' mains and the
# sub-folders named in EXCLUDE (libraries of their own).
function(lumetra_library)
  cmake_parse_arguments(L "" "NAME;DIR" "DEPS;EXCLUDE" ${ARGN})
  if(NOT L_DIR)
    set(L_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${L_DIR}/*.cpp ${L_DIR}/*.h)
  lumetra_filter_sources(srcs ${L_DIR} "${L_EXCLUDE}")
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    # Header-only so far.
    set_property(GLOBAL APPEND PROPERTY LUMETRA_LIBRARIES ${L_NAME})
    add_library(${L_NAME} INTERFACE)
    target_include_directories(${L_NAME} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${L_NAME} INTERFACE ${L_DEPS} Threads::Threads)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY LUMETRA_LIBRARIES ${L_NAME})
  add_library(${L_NAME} STATIC ${srcs})
  target_include_directories(${L_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS} Threads::Threads)
endfunction()

# lumetra_test_support(NAME <target> [DIR <folder>] [DEPS <targets...>])
# The helpers a folder's tests, benchmarks and fuzz targets share (synthetic rigs, test
# clients), from DIR (default testing/): a library of their own that only those link, so
# nothing of them ships (the source filter keeps testing/ out of every other library).
function(lumetra_test_support)
  cmake_parse_arguments(S "" "NAME;DIR" "DEPS" ${ARGN})
  if(NOT LUMETRA_BUILD_TESTS AND NOT LUMETRA_BUILD_BENCH)
    return()
  endif()
  if(NOT S_DIR)
    set(S_DIR ${CMAKE_CURRENT_SOURCE_DIR}/testing)
  endif()
  lumetra_library(NAME ${S_NAME} DIR ${S_DIR} DEPS ${S_DEPS})
endfunction()

# lumetra_tests(NAME <target> [DIR <folder>] [DEPS <targets...>] [LABELS <labels...>] [COST <n>])
# One GoogleTest binary of every .cpp under DIR/tests, registered with CTest. CTest starts
# tests of a higher COST first when it has no times of its own yet (a clean clone): the
# long sessions then run beside the short tests instead of after them.
function(lumetra_tests)
  cmake_parse_arguments(T "GUI" "NAME;DIR;COST" "DEPS;LABELS" ${ARGN})
  if(NOT LUMETRA_BUILD_TESTS)
    return()
  endif()
  if(NOT T_DIR)
    set(T_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp ${T_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(${T_NAME} ${srcs})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  # Tests never see the user's real settings: every per-user folder points into the build.
  set(home ${CMAKE_BINARY_DIR}/test-home/${T_NAME})
  set(environment "XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_RUNTIME_DIR=${home}/run;LUMETRA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_GUI)
    lumetra_qt(${T_NAME})
    target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} lm_app_testing GTest::gtest GTest::gmock)
    target_compile_definitions(${T_NAME} PRIVATE LUMETRA_RENDER_SNAPSHOTS="${CMAKE_BINARY_DIR}/render-snapshots")
    list(APPEND environment "QT_QPA_PLATFORM=xcb" "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_strndup=0")
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} lm_test_main GTest::gtest GTest::gmock)
  endif()
  # The discovered tests' properties go through three list expansions on their way to
  # set_tests_properties: the environment's separators are escaped for each, or every
  # variable after the first became a property of its own and was lost.
  string(REPEAT "\\" 8 escape)
  string(REPLACE ";" "${escape};" environment "${environment}")
  set(props ENVIRONMENT "${environment}")
  if(NOT T_COST AND T_GUI)
    set(T_COST 50)  # GUI sessions on simulated cameras take tens of seconds each
  endif()
  if(T_COST)
    list(APPEND props COST ${T_COST})
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ${props})
endfunction()

# lumetra_model_fixtures(<test target>)
# The 3D Studio models the files tests keep, for every test that loads one: their folder
# as LUMETRA_MODEL_FIXTURES.
function(lumetra_model_fixtures target)
  target_compile_definitions(${target} PRIVATE LUMETRA_MODEL_FIXTURES="${CMAKE_SOURCE_DIR}/files/tests/models/data")
endfunction()

# add_subdirectories()
# Adds every child folder that has a CMakeLists (tools, tool modules).
function(add_subdirectories)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# lumetra_link_cminpack(<target>)
# Links the MINPACK C library privately: by its pkg-config file where it has one, else
# by a plain library and header search.
function(lumetra_link_cminpack target)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(CMINPACK QUIET IMPORTED_TARGET cminpack)
  endif()
  if(TARGET PkgConfig::CMINPACK)
    target_link_libraries(${target} PRIVATE PkgConfig::CMINPACK)
  else()
    find_library(CMINPACK_LIBRARY cminpack REQUIRED)
    find_path(CMINPACK_INCLUDE_DIR cminpack.h PATH_SUFFIXES cminpack-1 REQUIRED)
    target_link_libraries(${target} PRIVATE ${CMINPACK_LIBRARY})
    target_include_directories(${target} SYSTEM PRIVATE ${CMINPACK_INCLUDE_DIR})
  endif()
endfunction()

# lumetra_qt(<target>)
# Runs moc, rcc and uic over a target's sources: only the application and the tools'
# panes use Qt, so the rest of the tree is never scanned.
function(lumetra_qt target)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON)
  endif()
endfunction()

# lumetra_gui_tests(NAME <target> [DIR <folder>] [DEPS <targets...>])
# A GoogleTest binary that drives real Qt widgets: its main (lm_app_testing) starts a
# private Xvfb when no display is set and runs the tests inside a QApplication on the
# xcb platform (the offscreen platform has no OpenGL). Screenshots go to
# build/<mode>/render-snapshots/. AddressSanitizer's strict string checks stay off here:
# the keyboard library under Qt reads past its strings with strndup while the application
# starts, so that wrapper is off too.
function(lumetra_gui_tests)
  lumetra_tests(GUI ${ARGN})
endfunction()
