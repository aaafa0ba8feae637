# The test suites whose code runs on Windows as it does on Linux, with the
# Windows ones, in one vexa_suites.exe that tests/windows/run.sh runs under
# wine. Left out: suites that run the binary or other processes, use folder
# drives (none yet on Windows), links, modes, mounts or locks between
# processes, or hold the tables against glibc's iconv, FreeType or libpng.
find_package(GTest CONFIG REQUIRED)
set(VEXA_PORTABLE_SUITES
  program/graphic_text_test.cpp program/push_button_test.cpp program/window_frame_test.cpp
  program/mouse_services_test.cpp
  machine/char_generator_test.cpp machine/dos_names_test.cpp machine/item_reader_test.cpp machine/sjis_test.cpp
  machine/trace_test.cpp machine/new_file_test.cpp
  host/page_protocol_test.cpp)
file(GLOB VEXA_WIN32_SUITES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(vexa_suites ${VEXA_PORTABLE_SUITES} ${VEXA_WIN32_SUITES} test_support.cpp)
target_include_directories(vexa_suites PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(vexa_suites PRIVATE -Wall -Wextra)
target_compile_definitions(vexa_suites PRIVATE VEXA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(vexa_suites PRIVATE vexa_host GTest::gtest_main)
target_link_options(vexa_suites PRIVATE -static)
