/*
 * Converts text between UTF-8 and UTF-16 and, on top of that, puts host paths and system error
 * codes into usable form. Each conversion asks the API twice, first for the length and then for
 * the characters. widePath starts from wide and errorText ends in utf8; no state is kept between
 * calls.
 */
#include "machine/win32/wide_text.h"

#include <windows.h>

#include <vector>

namespace vexa::win32 {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring widePath(const std::string& path) {
    const std::wstring given = wide(path);
    if (given.rfind(L"\\\\?\\", 0) == 0) return given;
    // The full path first: the prefix turns off the folding of `.`, `..`
    // and forward slashes that GetFullPathNameW does.
    const DWORD n = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return given;
    std::vector<wchar_t> full(n);
    // n counts the terminator and got does not: for `C:\a` n is 5 and got 4. A got of n or more
    // means the path outgrew the buffer between the calls.
    const DWORD got = ::GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) return given;
    // `\\srv\pub\a` loses its first two backslashes below and becomes `\\?\UNC\srv\pub\a`.
    const std::wstring absolute(full.data(), got);
    // A share (\\server\share\...) takes the prefix's UNC form.
    if (absolute.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + absolute.substr(2);
    return L"\\\\?\\" + absolute;
}

std::string errorText(unsigned long code) {
    // In English where the system has it, as the host's other words are.
    wchar_t* words = nullptr;
    // Language 0, the system's own choice, is tried only when English yields nothing.
    DWORD n = 0;
    for (const DWORD language : {DWORD(MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT)), DWORD(0)})
        if (n == 0)
            n = ::FormatMessageW(
                FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                code, language, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::wstring text = n && words ? std::wstring(words, n) : L"error " + std::to_wstring(code);
    if (words) ::LocalFree(words);
    // System messages end in a full stop and line break; callers set the words in parentheses.
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return utf8(text);
}

}  // namespace vexa::win32
