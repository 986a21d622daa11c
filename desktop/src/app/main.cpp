/*
 * Passes the arguments to tavik::run, which ends the process itself.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { tavik::run(argc, argv); }
