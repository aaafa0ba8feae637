# Every library's sources, listed once for every build (native, browser): a
# new file reaches each build that takes its list. The operating system's
# part of the machine has one list a host.
set(VEXA_PROGRAM_SOURCES
  src/program/data/palette.cpp
  src/program/data/settings.cpp
  src/program/flow/environment_switch.cpp
  src/program/flow/farewell_screen.cpp
  src/program/flow/main_menu.cpp
  src/program/flow/program.cpp
  src/program/flow/startup.cpp
  src/program/flow/viewer_screen.cpp
  src/program/kit/graphic_text.cpp
  src/program/kit/mouse.cpp
  src/program/kit/push_button.cpp
  src/program/kit/window_frame.cpp)

# The machine's portable part: plain C++ that any compiler builds.
set(VEXA_MACHINE_SOURCES
  src/machine/cp932_table.cpp
  src/machine/host_drives.cpp
  src/machine/machine.cpp
  src/machine/sjis.cpp
  src/machine/trace.cpp
  src/machine/pc98/char_generator.cpp
  src/machine/pc98/shinonome_patterns.cpp
  src/machine/pc98/graphics_plane.cpp
  src/machine/pc98/memory.cpp
  src/machine/pc98/mouse_driver.cpp
  src/machine/pc98/text_screen.cpp
  src/machine/dos/command_interpreter.cpp
  src/machine/dos/data_folders.cpp
  src/machine/dos/dos_names.cpp
  src/machine/dos/drive.cpp
  src/machine/dos/drive_origin.cpp
  src/machine/dos/drive_table.cpp
  src/machine/dos/dos_failures.cpp
  src/machine/dos/text_diff.cpp
  src/machine/dos/image/archive_kind.cpp
  src/machine/dos/image/block_device.cpp
  src/machine/dos/image/boot_record.cpp
  src/machine/dos/image/container.cpp
  src/machine/dos/image/disk_tracks.cpp
  src/machine/dos/image/fat_check.cpp
  src/machine/dos/image/fat_directory.cpp
  src/machine/dos/image/fat_entry_changes.cpp
  src/machine/dos/image/fat_table.cpp
  src/machine/dos/image/fat_transaction.cpp
  src/machine/dos/image/fat_volume.cpp
  src/machine/dos/image/formats/anex86.cpp
  src/machine/dos/image/formats/d88.cpp
  src/machine/dos/image/formats/linear_disk.cpp
  src/machine/dos/image/formats/nfd.cpp
  src/machine/dos/image/formats/nhd.cpp
  src/machine/dos/image/formats/raw.cpp
  src/machine/dos/image/formats/sector_map.cpp
  src/machine/dos/image/formats/track_writing.cpp
  src/machine/dos/image/formats/virtual98_fdd.cpp
  src/machine/dos/image/formats/virtual98_hdd.cpp
  src/machine/dos/image/image_drive.cpp
  src/machine/dos/image/image_volumes.cpp
  src/machine/dos/image/partition_choice.cpp
  src/machine/dos/image/partition_table.cpp
  src/machine/dos/image/volume_format.cpp
  src/machine/dos/item_reader.cpp)
set(VEXA_MACHINE_POSIX_SOURCES
  src/machine/posix/file_block_device.cpp
  src/machine/posix/file_replacement.cpp
  src/machine/posix/folder_drive.cpp
  src/machine/posix/folder_drive_names.cpp
  src/machine/posix/host_files.cpp
  src/machine/posix/new_file.cpp
  src/machine/posix/host_os.cpp)
set(VEXA_MACHINE_WIN32_SOURCES
  src/machine/win32/file_block_device.cpp
  src/machine/win32/file_replacement.cpp
  src/machine/win32/folder_drive.cpp
  src/machine/win32/host_files.cpp
  src/machine/win32/host_os.cpp
  src/machine/win32/wide_text.cpp)
set(VEXA_MACHINE_WEB_SOURCES
  src/machine/web/host_os.cpp
  src/machine/web/node_files.cpp)

# The host's part that every port shares: the run from options to exit
# status, its drives, the dumps, the key mapping, the headless front end.
set(VEXA_HOST_SOURCES
  src/host/run.cpp
  src/host/drive_opening.cpp
  src/host/json_string.cpp
  src/host/settings_files.cpp
  src/host/key_mapping.cpp
  src/host/screen_dump.cpp
  src/host/headless/headless_front_end.cpp
  src/host/headless/input_script.cpp)
# The native host: the command line, host folders and files; on Linux its
# port and libpng, on Windows its port and the plain PNG writer.
set(VEXA_HOST_NATIVE_SOURCES
  src/host/options.cpp
  src/host/file_port.cpp
  src/host/native_port.cpp
  src/host/image_tool.cpp
  src/host/image_tool_paths.cpp
  src/host/image_copies.cpp
  src/host/image_info.cpp
  src/host/image_check.cpp
  src/host/image_convert.cpp
  src/host/image_trees.cpp
  src/host/image_help.cpp)
set(VEXA_HOST_POSIX_SOURCES src/host/posix_port.cpp src/host/png_file.cpp)
set(VEXA_HOST_WIN32_SOURCES src/host/win32_port.cpp src/host/web/plain_png_file.cpp)
# The window's two modules: the first picture through xcb, and SDL behind it.
set(VEXA_DESKTOP_SOURCES
  src/host/desktop/desktop_environment.cpp
  src/host/desktop/desktop_first_frame.cpp
  src/host/desktop/desktop_handover.cpp)
set(VEXA_DESKTOP_SDL_SOURCES
  src/host/desktop/desktop_bell.cpp
  src/host/desktop/desktop_foreign_window.cpp
  src/host/desktop/desktop_front_end.cpp
  src/host/desktop/desktop_input.cpp
  src/host/desktop/desktop_picture.cpp)
# The browser's host: its library, the node build's command line, the page.
set(VEXA_HOST_WEB_SOURCES src/host/web/plain_png_file.cpp)
set(VEXA_NODE_SOURCES src/host/web/node_main.cpp src/host/options.cpp src/host/file_port.cpp)
set(VEXA_PAGE_SOURCES src/host/web/web_page.cpp src/host/web/web_front_end.cpp)
# Sources each build chooses one of itself.
set(VEXA_OTHER_SOURCES
  src/host/main.cpp
  src/host/desktop/desktop_loader.cpp
  src/host/desktop/desktop_linked.cpp
  src/host/desktop/desktop_none.cpp)

# A source in no list would reach no build and be missed by none: refused.
file(GLOB_RECURSE VEXA_ALL_SOURCES RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
foreach(list VEXA_PROGRAM_SOURCES VEXA_MACHINE_SOURCES VEXA_MACHINE_POSIX_SOURCES VEXA_MACHINE_WIN32_SOURCES
        VEXA_MACHINE_WEB_SOURCES VEXA_HOST_SOURCES VEXA_HOST_NATIVE_SOURCES VEXA_HOST_POSIX_SOURCES VEXA_HOST_WIN32_SOURCES
        VEXA_DESKTOP_SOURCES VEXA_DESKTOP_SDL_SOURCES VEXA_HOST_WEB_SOURCES VEXA_NODE_SOURCES
        VEXA_PAGE_SOURCES VEXA_OTHER_SOURCES)
  list(REMOVE_ITEM VEXA_ALL_SOURCES ${${list}})
endforeach()
if(VEXA_ALL_SOURCES)
  message(FATAL_ERROR "Sources in no list of src/sources.cmake: ${VEXA_ALL_SOURCES}")
endif()
