// The console's events that end a run (Ctrl+C, Ctrl+Break, the console
// closed), as the signals are on Linux: the run ends with the status that
// signal would give (130 for Ctrl+C and Ctrl+Break, 129 for a closed
// console), after removing the temporary file of a copy under way; while
// what changes together is written (SignalsHeld), an event waits for it.
#pragma once

#include <string>

namespace vexa::win32 {

// A temporary file under way, removed before an event ends the run, until
// it is forgotten (put in its place, or removed).
void holdTemporary(const std::wstring& path);
void forgetTemporary(const std::wstring& path);

}  // namespace vexa::win32
