# A small fixture page for the framework's own tests, as a page-file table
# (_fixture_table).
file(GLOB_RECURSE _fixture_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/testdata/page/*)
set(_fixture_table ${_gen}/framework/fixture_pages.cpp)
add_custom_command(
  OUTPUT ${_fixture_table}
  COMMAND page_table_gen ${CMAKE_CURRENT_SOURCE_DIR}/testdata/page ${_fixture_table}
          brelvix::framework::testdata kFixturePages
  DEPENDS ${_fixture_files} page_table_gen
  COMMENT "Embedding the framework's fixture page"
  VERBATIM)
