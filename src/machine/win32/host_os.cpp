#include "machine/host_os.h"

#include <windows.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

#include "machine/win32/ending_events.h"

namespace vexa {

namespace {

// Shared with the console's handler, which Windows runs on a thread of its own.
struct Ending {
    std::mutex mutex;
    std::condition_variable released;
    int held = 0;    // SignalsHeld alive
    int status = 0;  // an event's status, once one has come
    std::set<std::wstring> temporaries;
};

Ending& ending() {
    static Ending e;
    return e;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    Ending& e = ending();
    std::unique_lock lock(e.mutex);
    if (e.status == 0) e.status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 128 + 2 : 128 + 1;
    e.released.wait(lock, [&] { return e.held == 0; });
    for (const std::wstring& t : e.temporaries) ::DeleteFileW(t.c_str());
    // At once, as a signal ends a process: nothing of the run goes on.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(e.status));
    return TRUE;
}

// From the process's start on, so that every run ends by an event with the same status.
const bool kHandled = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;

}  // namespace

namespace win32 {

void holdTemporary(const std::wstring& path) {
    Ending& e = ending();
    std::lock_guard lock(e.mutex);
    e.temporaries.insert(path);
}

void forgetTemporary(const std::wstring& path) {
    Ending& e = ending();
    std::lock_guard lock(e.mutex);
    e.temporaries.erase(path);
}

}  // namespace win32

SignalsHeld::SignalsHeld() {
    (void)kHandled;
    std::memset(previous_, 0, sizeof previous_);
    Ending& e = ending();
    std::lock_guard lock(e.mutex);
    ++e.held;
}

SignalsHeld::~SignalsHeld() {
    Ending& e = ending();
    std::lock_guard lock(e.mutex);
    if (--e.held == 0) e.released.notify_all();
}

bool SignalsHeld::pending() const {
    Ending& e = ending();
    std::lock_guard lock(e.mutex);
    return e.status != 0;
}

std::tm localTime(std::time_t t) {
    std::tm local{};
    ::localtime_s(&local, &t);
    return local;
}

// cmd.exe takes no single quotes, and both it and PowerShell take a path in
// double quotes; no Windows name holds a double quote, so none is escaped.
std::string shellWord(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                "\\/:._-+@=,") == std::string::npos)
        return word;
    return '"' + word + '"';
}

}  // namespace vexa
