#pragma once
// Standard output for a run that prints a few lines and ends (--version, --help).

namespace orvane::platform {

// Windows: a GUI-subsystem program has no console; unless its output was redirected, it writes
// to the console of the program that started it, if that has one. Elsewhere standard output is
// already there.
void UseParentConsole();

}  // namespace orvane::platform
