# The Windows build of the framework: everything but the window backend.
if(NOT _backend)
  return()  # it needs the platform backend's exit and the rest
endif()
set(_root ${CMAKE_SOURCE_DIR})
set(_gen ${CMAKE_BINARY_DIR}/generated)

file(GLOB _framework_sources CONFIGURE_DEPENDS ${_root}/src/framework/*.cpp)
list(FILTER _framework_sources EXCLUDE REGEX "_test\\.cpp$")
add_library(brelvix_framework STATIC ${_framework_sources})
target_compile_options(brelvix_framework PRIVATE -Wall -Wextra)
target_link_libraries(brelvix_framework PUBLIC brelvix_core PkgConfig::BROTLIDEC PkgConfig::UTF8PROC)

# The page-file table generator is a Windows program here too; the build runs
# it under Wine.
add_executable(page_table_gen ${_root}/config/page_table_gen.cpp)
target_link_libraries(page_table_gen PRIVATE PkgConfig::BROTLIENC)

include(${CMAKE_CURRENT_SOURCE_DIR}/fixture_table.cmake)

# The tests of the pieces above; those of the program and its configuration
# need the window. The URL opener's test stands a shell script in for
# xdg-open; the Windows opener (the shell's association) is tested with the
# platform's own tests.
set(_framework_tests)
foreach(name context invoke page_serving runtime_failure)
  list(APPEND _framework_tests ${_root}/src/framework/${name}_test.cpp)
endforeach()
add_executable(brelvix_framework_tests ${_framework_tests} ${_fixture_table})
target_include_directories(brelvix_framework_tests PRIVATE ${_root}/tests)
target_link_libraries(brelvix_framework_tests PRIVATE brelvix_framework PkgConfig::BROTLIENC
  brelvix_test_support GTest::gtest_main)
target_compile_definitions(brelvix_framework_tests PRIVATE
  BRELVIX_SOURCE_DIR="${_root}" BRELVIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
brelvix_add_tests(brelvix_framework_tests)
