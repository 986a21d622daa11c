/*
 * Passes the process arguments to host_main and returns its exit code.
 */
#include "bridge/native_host.hpp"

int main(int argc, char** argv) { return tavik::host::host_main(argc, argv); }
