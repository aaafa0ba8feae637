# vexa.exe for Windows (`cmake --preset windows`, Debian's mingw-w64): one
# file that imports only the system's own DLLs, its manifest inside.
enable_language(RC)
target_sources(vexa PRIVATE ${PROJECT_SOURCE_DIR}/packaging/windows/vexa.rc)
set_source_files_properties(${PROJECT_SOURCE_DIR}/packaging/windows/vexa.rc PROPERTIES
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/vexa.exe.manifest)
target_link_options(vexa PRIVATE -static)
