# vexa.exe for Windows (`cmake --preset windows`, Debian's mingw-w64): one
# file that imports only the system's own DLLs, its manifest inside.
enable_language(RC)
target_sources(vexa PRIVATE ${PROJECT_SOURCE_DIR}/packaging/windows/vexa.rc)
set_source_files_properties(${PROJECT_SOURCE_DIR}/packaging/windows/vexa.rc PROPERTIES
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/vexa.exe.manifest)
target_link_options(vexa PRIVATE -static)

# The release: vexa-VERSION-windows-x86_64.zip and vexa-VERSION-x64.msi in the
# build folder, where zip, wixl, msibuild and groff are found.
find_program(VEXA_WIXL wixl)
find_program(VEXA_MSIBUILD msibuild)
find_program(VEXA_ZIP zip)
find_program(VEXA_GROFF groff)
if(VEXA_WIXL AND VEXA_MSIBUILD AND VEXA_ZIP AND VEXA_GROFF)
  set(VEXA_WINDOWS_ZIP ${PROJECT_BINARY_DIR}/vexa-${PROJECT_VERSION}-windows-x86_64.zip)
  set(VEXA_WINDOWS_MSI ${PROJECT_BINARY_DIR}/vexa-${PROJECT_VERSION}-x64.msi)
  file(GLOB_RECURSE VEXA_DEMO_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/disk/*)
  add_custom_command(OUTPUT ${VEXA_WINDOWS_ZIP} ${VEXA_WINDOWS_MSI}
    COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/windows/packages.sh $<TARGET_FILE:vexa> ${PROJECT_VERSION}
            ${PROJECT_BINARY_DIR}
    DEPENDS vexa ${PROJECT_SOURCE_DIR}/packaging/windows/packages.sh ${PROJECT_SOURCE_DIR}/packaging/windows/vexa.wxs.in
            ${PROJECT_SOURCE_DIR}/man/vexa.1 ${VEXA_DEMO_FILES}
    COMMENT "The zip and the MSI of vexa.exe"
    VERBATIM)
  add_custom_target(vexa_windows_packages ALL DEPENDS ${VEXA_WINDOWS_ZIP} ${VEXA_WINDOWS_MSI})
else()
  message(STATUS "No zip or MSI of vexa.exe: zip, wixl, msibuild and groff are needed (scripts/windows-deps.sh)")
endif()
