#pragma once
// Standard output and error for a run that prints a few lines and ends (--version, --help, a
// refused command line).

namespace orvane::platform {

// Windows: a GUI-subsystem program has no console; unless they were redirected, its output and
// errors go to the console of the program that started it, if that has one. Elsewhere they are
// already there.
void UseParentConsole();

}  // namespace orvane::platform
