/*
 * Prints one notice to standard error and exits with 0.
 */
#include <cstdio>

int main() {
  std::fputs("Tavik: the desktop program has no windows yet.\n", stderr);
  return 0;
}
