// morvek: the executable's entry point.
#include <cstdio>

int main(int argc, char **argv) {
  (void)argc;
  (void)argv;
  fprintf(stderr, "morvek: nothing to run yet\n");
  return 0;
}
