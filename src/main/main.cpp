#include <cstdio>

int main(int, char**) {
  std::fputs("velmo-orvanta: the windowed program is not built yet\n", stderr);
  return 0;
}
