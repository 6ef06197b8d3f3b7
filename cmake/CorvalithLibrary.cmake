# One static library per source folder. Sources are found by glob so a new
# file needs no edit here; sub-folders of the folder belong to it, except
# those that are libraries of their own (framework/*).
function(corvalith_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.c")
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs "${CMAKE_SOURCE_DIR}/${ex}")
  endforeach()
  if(NOT srcs)
    set(stub "${CMAKE_BINARY_DIR}/stubs/${name}_empty.cpp")
    file(WRITE "${stub}" "// ${name} has no sources yet\n")
    set(srcs "${stub}")
  endif()
  add_library(${name} STATIC ${srcs})
  # Headers are included by their path from the repository root: "engine/runtime/Foo.h".
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(${name} PUBLIC CORVALITH_RESOURCES_DIR="${CORVALITH_RESOURCES_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Test programs: the files directly in tests/<folder> make one program, and each
# sub-folder of it makes one more (tests/engine/osc -> tests_engine_osc), so work
# in one sub-folder never breaks the build of another. Every case is a CTest test.
function(corvalith_test_program tname)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS" ${ARGN})
  add_executable(${tname} ${ARG_SRCS})
  target_include_directories(${tname} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  # The test data's folder when a program runs outside CTest (by hand, or
  # under the mutation tool): CORVALITH_TEST_DATA still chooses another.
  target_compile_definitions(${tname} PRIVATE CORVALITH_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  target_link_libraries(${tname} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${tname} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "CORVALITH_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
endfunction()

function(corvalith_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(base "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
  string(REPLACE "/" "_" tname "tests_${folder}")
  file(GLOB top CONFIGURE_DEPENDS "${base}/*.cpp")
  if(top)
    corvalith_test_program(${tname} SRCS ${top} DEPS ${ARG_DEPS})
  endif()
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true "${base}/*")
  foreach(child ${children})
    if(IS_DIRECTORY "${child}")
      get_filename_component(sub "${child}" NAME)
      file(GLOB_RECURSE subsrcs CONFIGURE_DEPENDS "${child}/*.cpp")
      if(subsrcs)
        corvalith_test_program(${tname}_${sub} SRCS ${subsrcs} DEPS ${ARG_DEPS})
      endif()
    endif()
  endforeach()
endfunction()
