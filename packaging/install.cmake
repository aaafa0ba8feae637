# Where `cmake --install` puts vexa, and the Debian package CPack builds from
# the same rules (`cpack -G DEB` in the build folder).

include(GNUInstallDirs)

# Man and Debian want compressed pages and changelogs; -n keeps the archives
# free of time stamps, so that two builds give the same package.
set(VEXA_MANUAL_GZ ${PROJECT_BINARY_DIR}/vexa.1.gz)
set(VEXA_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${VEXA_MANUAL_GZ}
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/man/vexa.1 > ${VEXA_MANUAL_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/man/vexa.1 VERBATIM)
add_custom_command(OUTPUT ${VEXA_CHANGELOG_GZ}
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${VEXA_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(vexa_documents ALL DEPENDS ${VEXA_MANUAL_GZ} ${VEXA_CHANGELOG_GZ})

# The program's files, one install line each. The window's module goes where
# the binary looks for it, bin/../lib/vexa/modules: not the multiarch LIBDIR,
# and a level below lib/vexa, where CPack would take it for a public library
# and call ldconfig from maintainer scripts. It is opened, never run, so it is
# not executable.
# Two packages: `vexa`, the program (headless runs, the image tool), and
# `vexa-window`, the window's module with SDL and what SDL brings, which vexa
# recommends: a plain install has the window, one without recommends does not.
install(TARGETS vexa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT main)
if(TARGET vexa_desktop)
  install(TARGETS vexa_desktop vexa_desktop_sdl LIBRARY DESTINATION lib/vexa/modules COMPONENT window
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(FILES packaging/copyright ${VEXA_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vexa-window
          COMPONENT window)
endif()
install(FILES ${VEXA_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT main)
install(FILES README.md packaging/copyright ${VEXA_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT main)
install(FILES docs/banner.png docs/menu.png docs/menu-en.png docs/viewer.png docs/farewell.png docs/switch-failed.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT main)
install(DIRECTORY examples/disk DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT main)
# The installed demo disk is known by where it lies from the binary: every
# run refuses to write it, and says to copy it first.
file(RELATIVE_PATH VEXA_INSTALLED_DEMO /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_DOCDIR}/examples/disk)
target_compile_definitions(vexa_host PRIVATE VEXA_INSTALLED_DEMO="${VEXA_INSTALLED_DEMO}")

# The page as one file beside the README, for a user to open in any browser.
# The browser's build lives in the checkout's build/web, where its preset
# puts it and its tests build it; one build at a time, as the tests take it.
if(VEXA_PAGE)
  if(NOT VEXA_EMXX)
    message(FATAL_ERROR "VEXA_PAGE needs Debian's emscripten (apt-get install emscripten node-acorn); "
                        "or configure with -DVEXA_PAGE=OFF")
  endif()
  set(VEXA_PAGE_FILE ${PROJECT_SOURCE_DIR}/build/web/vexa.html)
  add_custom_target(vexa_page_file ALL
    COMMAND mkdir -p build
    COMMAND flock build/web.lock sh -c
            "{ [ -f build/web/CMakeCache.txt ] || cmake --preset web; } && cmake --build --preset web --target vexa_site"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    BYPRODUCTS ${VEXA_PAGE_FILE}
    COMMENT "The web page, build/web/vexa.html (cmake --preset web)"
    VERBATIM)
  install(FILES ${VEXA_PAGE_FILE} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT main)
endif()

set(CPACK_PACKAGE_NAME vexa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the vexa maintainers")
set(CPACK_PACKAGE_CONTACT "vexa maintainers <maintainers@users.noreply.c-seed-b003da05.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC-9801 startup-environment setup tool on an emulated PC-98")
set(CPACK_PACKAGE_DESCRIPTION [=[
vexa is a faithful reimplementation of a small MS-DOS program for NEC
PC-9801 and EPSON PC machines: the startup-environment setup tool of one
product. From a mouse-driven menu with Japanese texts it keeps the
machine's startup file, installs the prepared Windows or plain-DOS startup
file over it, or shows the present one in a scrolling viewer.

It runs over a small PC-98 and MS-DOS of its own, in an SDL2 window or
headless from an input script with traces and screen dumps; a one-line run
(vexa --switch windows|dos) makes the switch from a script, with a dry run
that shows the diff and a backup of the old file. DOS drives are host
directories or PC-98 disk images (FDI, HDI, NHD, HDD, FDD, NFD, D88 and raw
ones, FAT12/16/32), and the one file it ever writes, the copy the user asks
for, is replaced atomically. Its image tool (vexa image info, ls, cat, get,
put, mkdir, new) lists, reads and writes files inside such images as
crash-safely as the program's own copy.
]=])
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};vexa;ALL;/")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME vexa)
# The binary opens libpng when it writes a picture, so that a start loads
# it not; shlibdeps sees only what is linked.
set(CPACK_DEBIAN_MAIN_PACKAGE_DEPENDS "libpng16-16 (>= 1.6.2)")
set(CPACK_DEBIAN_MAIN_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
if(TARGET vexa_desktop)
  set(CPACK_COMPONENTS_ALL main window)
  set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS "vexa-window (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME vexa-window)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "vexa (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_WINDOW_DESCRIPTION [=[
This is the module that shows vexa's screens in an SDL2 window, with the
mouse, the keys and the bell. vexa loads it only when a window is asked
for; without it, vexa runs headless and its image tool works as before.
It is a package of its own so that a command-line install (apt install
--no-install-recommends vexa) brings in neither SDL nor what SDL needs.
]=])
else()
  set(CPACK_COMPONENTS_ALL main)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary and the module link, and nothing else: the
# character generator's patterns are built into the binary, so no font
# package is needed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
