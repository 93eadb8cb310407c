# Runs the page's production build (npm run build in page/) and touches a stamp.
# Called as: cmake -DNPM=... -DNODE=... -DPAGE_DIR=... -DOUT_DIR=... -DSTAMP=... -DWEB_HOST=... -P build_page.cmake
if(NOT EXISTS "${NPM}" OR NOT EXISTS "${NODE}")
  message(FATAL_ERROR "npm and Node.js are needed to build the page in page/ and were not found: run scripts/install-deps")
endif()
if(NOT EXISTS "${PAGE_DIR}/node_modules")
  message(FATAL_ERROR "page/node_modules is missing: run scripts/install-deps (it runs npm ci in page/)")
endif()
set(ENV{BRELVIX_WEB_HOST} "${WEB_HOST}")
execute_process(COMMAND "${NPM}" run build -- --outDir "${OUT_DIR}" --emptyOutDir
                WORKING_DIRECTORY "${PAGE_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm run build failed in page/ (exit ${rc})")
endif()
file(TOUCH "${STAMP}")
