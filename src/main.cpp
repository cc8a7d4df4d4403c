// PLACEHOLDER entry until the window exists.
#include <cstdio>

int main() {
  std::puts("Veltaro PRO Online: the window is not built yet.");
  return 0;
}
