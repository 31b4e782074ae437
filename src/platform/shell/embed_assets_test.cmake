# Checks the table generator: without a built interface the table holds only
# the "not built" page; with one it holds every file, sorted by path.
#   cmake -DSOURCE=<this folder> -DWORK=<scratch folder> -P embed_assets_test.cmake
include(${SOURCE}/embed_assets.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/dist/assets)

embed_assets(${WORK}/missing ${SOURCE}/not_built.html ${WORK}/missing.cpp files)
file(READ ${WORK}/missing.cpp text)
string(REGEX MATCHALL "\\{\"/[^\"]*\"" entries "${text}")
if(NOT entries STREQUAL "{\"/index.html\"" OR NOT text MATCHES "not_built.html")
  message(FATAL_ERROR "without ui/dist the table must hold only the not-built page: ${entries}")
endif()

file(WRITE ${WORK}/dist/index.html "<!doctype html>")
file(WRITE ${WORK}/dist/assets/b.js "1")
file(WRITE "${WORK}/dist/a b.css" "x")
embed_assets(${WORK}/dist ${SOURCE}/not_built.html ${WORK}/built.cpp files)
file(READ ${WORK}/built.cpp text)
string(REGEX MATCHALL "\\{\"/[^\"]*\", moraven_shell_asset_[0-9]+, [0-9]+u\\}" entries "${text}")
set(expected "{\"/a b.css\", moraven_shell_asset_0, 1u}" "{\"/assets/b.js\", moraven_shell_asset_1, 1u}"
             "{\"/index.html\", moraven_shell_asset_2, 15u}")
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "the table must list every file by path with its size: ${entries}")
endif()
file(REMOVE_RECURSE ${WORK})
