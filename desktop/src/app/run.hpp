#pragma once
// The start of the tavik program.

namespace tavik {

// Prepares the process, builds the application and runs the window event loop on the calling (main)
// thread. Never returns: the process ends with the loop's exit code, 1 on a start failure, or 101 on a
// panic before the loop runs or while the built-in configuration is made.
[[noreturn]] void run(int argc, char** argv);

}  // namespace tavik
