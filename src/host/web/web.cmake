# The browser's build, with Debian's Emscripten (`cmake --preset web`): the
# page (index.html, vexa-page.js, vexa.js and vexa.wasm, the demo disk as an
# image) and, for tests, the same program as a node script (vexa-node) that
# takes the command line of a headless run. The portable machine only: no
# folder drive, no window, no font or conversion library at run time.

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
# browser runs between them: see web_front_end.cpp.
add_executable(vexa_page ${VEXA_PAGE_SOURCES})
target_compile_options(vexa_page PRIVATE -Wall -Wextra)
target_link_libraries(vexa_page PRIVATE vexa_web_host)
target_link_options(vexa_page PRIVATE ${VEXA_WEB_LINK}
  -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=['vexa_js_wait']" -sASYNCIFY_STACK_SIZE=65536
  -sMODULARIZE=1 -sEXPORT_NAME=createVexa -sENVIRONMENT=web -sINVOKE_RUN=0 -sFILESYSTEM=0
  "-sEXPORTED_RUNTIME_METHODS=['ccall','UTF8ToString']")
set_target_properties(vexa_page PROPERTIES OUTPUT_NAME vexa SUFFIX .js)

# The page's own files, and the demo disk as a hard-disk image.
foreach(file index.html vexa-page.js)
  configure_file(web/${file} ${CMAKE_CURRENT_BINARY_DIR}/${file} COPYONLY)
endforeach()
file(GLOB_RECURSE VEXA_DEMO_FILES CONFIGURE_DEPENDS examples/disk/*)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/demo.hdi
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-disk-image.sh ${PROJECT_SOURCE_DIR}/examples/disk
          ${CMAKE_CURRENT_BINARY_DIR}/demo.hdi
  DEPENDS ${VEXA_DEMO_FILES} ${PROJECT_SOURCE_DIR}/scripts/make-disk-image.sh
  COMMENT "The demo disk as a hard-disk image")
add_custom_target(vexa_demo_image ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/demo.hdi)
