# The browser's build, with Debian's Emscripten (`cmake --preset web`): the
# page as one file (vexa.html: the page, its scripts, the module and the demo
# disk inside), the same page as separate files for a static server (site/,
# the page's files and nothing of the build), both in vexa-web-VERSION.zip;
# and, for tests, the same program as a node script (vexa-node) that takes the
# command line of a headless run. The portable machine only: no folder drive,
# no window, no font or conversion library at run time.

# Emscripten's optimiser runs node with Debian's acorn, which a node from
# elsewhere does not find by itself: every link is run with NODE_PATH set.
find_path(VEXA_ACORN_DIR acorn/package.json PATHS /usr/share/nodejs /usr/lib/nodejs NO_CMAKE_FIND_ROOT_PATH)
if(VEXA_ACORN_DIR)
  get_filename_component(VEXA_NODE_PATH "${VEXA_ACORN_DIR}" ABSOLUTE)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${VEXA_NODE_PATH})
endif()

# JavaScript-based exceptions: the program's end unwinds through the waits
# that Asyncify suspends, which wasm exceptions cannot do with this toolchain.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# The page is downloaded before it runs: its code is built for size. The
# program waits for people, never for its own speed.
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -DNDEBUG")

# CLI11 is header-only and needs only the standard library: its folder is
# reached alone, so that no other header of the host's system is.
set(VEXA_CLI11_DIR ${CMAKE_CURRENT_BINARY_DIR}/cli11)
file(MAKE_DIRECTORY ${VEXA_CLI11_DIR})
if(NOT EXISTS ${VEXA_CLI11_DIR}/CLI)
  file(CREATE_LINK /usr/include/CLI ${VEXA_CLI11_DIR}/CLI SYMBOLIC)
endif()

# The sides' walls as in the native build: the machine's and the host's
# includes reached through folders that hold a link to that side alone.
set(VEXA_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)
foreach(side machine host)
  file(MAKE_DIRECTORY ${VEXA_INCLUDE_ROOTS}/${side})
  if(NOT EXISTS ${VEXA_INCLUDE_ROOTS}/${side}/${side})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${side} ${VEXA_INCLUDE_ROOTS}/${side}/${side} SYMBOLIC)
  endif()
endforeach()

add_library(vexa_platform INTERFACE)
target_include_directories(vexa_platform INTERFACE src/platform)

add_library(vexa_program STATIC ${VEXA_PROGRAM_SOURCES})
target_include_directories(vexa_program PUBLIC src/program)
target_compile_options(vexa_program PRIVATE -Wall -Wextra)
target_link_libraries(vexa_program PUBLIC vexa_platform)

# The portable machine, with the browser's host in place of the POSIX one.
add_library(vexa_machine STATIC ${VEXA_MACHINE_SOURCES} ${VEXA_MACHINE_WEB_SOURCES})
target_include_directories(vexa_machine PUBLIC ${VEXA_INCLUDE_ROOTS}/machine)
target_compile_options(vexa_machine PRIVATE -Wall -Wextra)
target_link_libraries(vexa_machine PUBLIC vexa_platform)

add_library(vexa_web_host STATIC ${VEXA_HOST_SOURCES} ${VEXA_HOST_WEB_SOURCES})
target_include_directories(vexa_web_host PUBLIC ${VEXA_INCLUDE_ROOTS}/host)
target_compile_options(vexa_web_host PRIVATE -Wall -Wextra)
target_link_libraries(vexa_web_host PUBLIC vexa_program vexa_machine)

set(VEXA_WEB_LINK -sALLOW_MEMORY_GROWTH=1 -sMALLOC=emmalloc)

# The node build: the command line of a headless run, files through node's own.
add_executable(vexa_node ${VEXA_NODE_SOURCES})
target_include_directories(vexa_node PRIVATE ${VEXA_CLI11_DIR})
target_compile_definitions(vexa_node PRIVATE VEXA_VERSION="${PROJECT_VERSION}")
target_compile_options(vexa_node PRIVATE -Wall -Wextra)
target_link_libraries(vexa_node PRIVATE vexa_web_host)
target_link_options(vexa_node PRIVATE ${VEXA_WEB_LINK} -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sENVIRONMENT=node)
set_target_properties(vexa_node PROPERTIES OUTPUT_NAME vexa-node SUFFIX .js)

# The page's module. The program's waits suspend it (Asyncify) so that the
# browser runs between them: see web_front_end.cpp. Only the functions that
# can be on the stack at such a wait are instrumented: the run, the program
# (every function of it takes its Platform or its Program), the machine behind
# the platform, the mouse driver and the std::function through which it polls,
# the page's front end. Everything else (the image drive, the iostreams, the
# command interpreter below the machine) never waits, and instrumenting it too
# made the module a fifth larger. A function that waits and is not named here
# breaks the page's run at that wait: the browser test runs every screen.
# Names as the wasm's name section has them; the optimiser's merged bodies
# of similar functions ("byn$mgfn-shared$" and the first one's name) too,
# where the functions merged run on.
set(VEXA_ASYNCIFY_ONLY
  vexa_page_start "vexa::run(*)" "vexa::runToEnd(*)"
  "vexa::*(vexa::Program&*)" "vexa::*(vexa::Platform&*)" "vexa::MouseServices::*"
  "vexa::Machine::*" "vexa::MouseDriver::*" "std::__2::__function::*" "vexa::WebFrontEnd::*"
  "byn$mgfn-shared$vexa::*" "byn$mgfn-shared$std::__2::__function::*")
list(JOIN VEXA_ASYNCIFY_ONLY "\n" VEXA_ASYNCIFY_LINES)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/asyncify_only.txt CONTENT "${VEXA_ASYNCIFY_LINES}\n" @ONLY)
set(VEXA_SITE ${CMAKE_CURRENT_BINARY_DIR}/site)
add_executable(vexa_page ${VEXA_PAGE_SOURCES})
target_compile_options(vexa_page PRIVATE -Wall -Wextra)
target_link_libraries(vexa_page PRIVATE vexa_web_host)
target_link_options(vexa_page PRIVATE ${VEXA_WEB_LINK}
  -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=['vexa_js_wait']" -sASYNCIFY_STACK_SIZE=65536
  "-sASYNCIFY_ONLY=@${CMAKE_CURRENT_BINARY_DIR}/asyncify_only.txt"
  -sMODULARIZE=1 -sEXPORT_NAME=createVexa -sENVIRONMENT=web -sINVOKE_RUN=0 -sFILESYSTEM=0
  "-sEXPORTED_RUNTIME_METHODS=['ccall','UTF8ToString']")
set_target_properties(vexa_page PROPERTIES OUTPUT_NAME vexa SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${VEXA_SITE}
  LINK_DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/asyncify_only.txt)

# The page's own files into site/, and the demo disk as a hard-disk image.
set(VEXA_PAGE_FILES index.html vexa-words.js vexa-archive.js vexa-page.js)
foreach(file ${VEXA_PAGE_FILES})
  configure_file(web/${file} ${VEXA_SITE}/${file} COPYONLY)
endforeach()
file(GLOB_RECURSE VEXA_DEMO_FILES CONFIGURE_DEPENDS examples/disk/*)
add_custom_command(OUTPUT ${VEXA_SITE}/demo.hdi
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-disk-image.sh ${PROJECT_SOURCE_DIR}/examples/disk ${VEXA_SITE}/demo.hdi
  DEPENDS ${VEXA_DEMO_FILES} ${PROJECT_SOURCE_DIR}/scripts/make-disk-image.sh
  COMMENT "The demo disk as a hard-disk image")

# vexa.html: the site's files in one, which works opened from the disk
# (file://, where a page may fetch nothing) as from any server. Python is
# there wherever emcc is: emcc is a Python program.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(VEXA_SINGLE_PAGE ${CMAKE_CURRENT_BINARY_DIR}/vexa.html)
list(TRANSFORM VEXA_PAGE_FILES PREPEND ${VEXA_SITE}/ OUTPUT_VARIABLE VEXA_SITE_FILES)
add_custom_command(OUTPUT ${VEXA_SINGLE_PAGE}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/make-single-page.py ${VEXA_SITE} ${VEXA_SINGLE_PAGE}
  DEPENDS vexa_page ${VEXA_SITE_FILES} ${VEXA_SITE}/demo.hdi ${PROJECT_SOURCE_DIR}/scripts/make-single-page.py
  COMMENT "The page as one file, vexa.html")

# The release's archive: vexa.html, the site folder and a short README in a
# folder of the version's name; its files dated by the last commit's day
# rather than the build's moment, so that two builds of one commit give the
# same zip.
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%cs
  OUTPUT_VARIABLE VEXA_COMMIT_DAY OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT VEXA_COMMIT_DAY)
  string(TIMESTAMP VEXA_COMMIT_DAY "%Y-%m-%d" UTC)
endif()
set(VEXA_RELEASE vexa-web-${PROJECT_VERSION})
set(VEXA_RELEASE_DIR ${CMAKE_CURRENT_BINARY_DIR}/release/${VEXA_RELEASE})
set(VEXA_RELEASE_ZIP ${CMAKE_CURRENT_BINARY_DIR}/${VEXA_RELEASE}.zip)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/release)
configure_file(web/README.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY)
add_custom_command(OUTPUT ${VEXA_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VEXA_RELEASE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VEXA_RELEASE_DIR}/site
  COMMAND ${CMAKE_COMMAND} -E copy ${VEXA_SINGLE_PAGE} ${CMAKE_CURRENT_BINARY_DIR}/README.txt
          ${PROJECT_SOURCE_DIR}/packaging/copyright ${VEXA_RELEASE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${VEXA_SITE_FILES} ${VEXA_SITE}/vexa.js ${VEXA_SITE}/vexa.wasm
          ${VEXA_SITE}/demo.hdi ${VEXA_RELEASE_DIR}/site
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VEXA_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${VEXA_RELEASE_ZIP} --format=zip --mtime=${VEXA_COMMIT_DAY} ${VEXA_RELEASE}
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/release
  DEPENDS ${VEXA_SINGLE_PAGE} ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${PROJECT_SOURCE_DIR}/packaging/copyright
  COMMENT "The page's release, ${VEXA_RELEASE}.zip")
add_custom_target(vexa_site ALL DEPENDS ${VEXA_SITE}/demo.hdi ${VEXA_SINGLE_PAGE} ${VEXA_RELEASE_ZIP})
