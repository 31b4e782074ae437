# One static library per module folder, plus one test executable made of the
# folder's *_test.cpp files.
#
#   moraven_module(NAME records DEPS core LIBS fmt::fmt)
#
# The library is called moraven_<NAME>; its sources are every *.cpp of the
# folder except tests, benchmarks and fuzz targets. Headers are included from
# src/ ("records/json.hpp") or, for the window's plug-ins, from plugins/. A folder with a commands.cpp registers its
# commands with the dispatcher through register_commands() in the namespace
# that matches its path (src/bank/fints -> moraven::bank::fints).
function(moraven_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  set(lib moraven_${M_NAME})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz|_bench)\\.cpp$")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(deps)
  foreach(d IN LISTS M_DEPS)
    list(APPEND deps moraven_${d})
  endforeach()
  if(sources)
    add_library(${lib} STATIC ${sources})
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/plugins ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${lib} PUBLIC ${deps} ${M_LIBS})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/plugins ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${lib} INTERFACE ${deps} ${M_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY MORAVEN_MODULES ${lib})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/commands.cpp)
    # The namespace follows the folder below src/ or plugins/:
    # src/bank/fints -> bank::fints, plugins/document-share -> document_share.
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    if(rel MATCHES "^\\.\\./plugins/")
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/plugins ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    string(REPLACE "-" "_" rel "${rel}")
    set_property(GLOBAL APPEND PROPERTY MORAVEN_COMMAND_MODULES ${rel})
  endif()
  if(tests)
    add_executable(${M_NAME}_test ${tests})
    target_link_libraries(${M_NAME}_test PRIVATE ${lib} moraven_testing ${M_TEST_LIBS} GTest::gmock GTest::gtest_main)
    # Tests find the tree's fixtures and built programs through these.
    target_compile_definitions(${M_NAME}_test PRIVATE
      MORAVEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" MORAVEN_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${M_NAME}_test WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES ENVIRONMENT "MORAVEN_BINARY_DIR=${PROJECT_BINARY_DIR}"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
