#include <cstdio>

int main() {
  std::fputs("tavik_native_host: the browser connection is not built yet.\n", stderr);
  return 1;
}
