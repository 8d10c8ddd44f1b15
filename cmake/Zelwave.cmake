# zel_library(NAME DIR [DEPS ...]): one static library per source folder,
# built from every .cpp in it.  A folder of headers only is an interface
# library.
function(zel_library name dir)
  cmake_parse_arguments(Z "" "" "DEPS;PKGS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${Z_DEPS} ${Z_PKGS})
    # Linked in order, a static library still resolves a wrong-way call when
    # a higher folder happened to pull in the object it reaches.  This check
    # takes every object of the folder and only what it builds on.
    add_executable(${name}_layercheck ${PROJECT_SOURCE_DIR}/cmake/layer_check.cpp)
    target_link_libraries(${name}_layercheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
    set_target_properties(${name}_layercheck PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                          ${PROJECT_BINARY_DIR}/layercheck)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${Z_DEPS} ${Z_PKGS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZEL_LIBS ${name})
endfunction()

# zel_test(FOLDER LIBS): tests/FOLDER/*.cpp become one GoogleTest program.
function(zel_test folder libs)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" tname "test_${folder}")
  add_executable(${tname} ${srcs})
  target_link_libraries(${tname} PRIVATE zel_testsupport ${libs} GTest::gtest GTest::gmock)
  target_compile_definitions(${tname} PRIVATE
    ZEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Tests on a real X server with real input, and those on a real sound
  # server, run one at a time: they start their own servers and programs,
  # measure takes against the wall clock and are sensitive to a loaded box.
  set(serial FALSE)
  if(folder STREQUAL "system" OR folder STREQUAL "soundserver")
    set(serial TRUE)
  endif()
  gtest_discover_tests(${tname} DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "ZELWAVE_TEST=1" RUN_SERIAL ${serial} LABELS ${tname})
endfunction()
