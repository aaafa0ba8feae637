#include "host/win32_port.h"

#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>

#include "host/host_path.h"
#include "machine/dos/drive.h"

namespace vexa {

namespace fs = std::filesystem;

std::string Win32Port::noFolderDrives() const {
    return "folder drives are not supported on Windows yet; use a disk image";
}

std::unique_ptr<Drive> Win32Port::openFolder(const std::string& path, std::string& error) {
    error = path + ": " + noFolderDrives();
    return nullptr;
}

std::unique_ptr<NativePort> nativePort() { return std::make_unique<Win32Port>(); }

std::vector<std::string> startNative(int, char**) {
    // Bytes out as they are (vexa image cat), and a console that shows the
    // UTF-8 the program writes.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
    // The words as typed, whatever the code page: from the wide command line.
    int n = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    std::vector<std::string> words;
    for (int i = 0; wide && i < n; ++i) words.push_back(pathText(fs::path(wide[i])));
    if (wide) ::LocalFree(wide);
    return words;
}

}  // namespace vexa
