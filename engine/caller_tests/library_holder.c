/* Keeps the engine library loaded until killed or its input ends (give it a pipe: it
   ends with its parent); says "loaded" on its output once the library is in (its
   load-time work runs before main). */
#include "QVLumetrax64.h"

#include <stdio.h>
#include <unistd.h>

int main(void) {
  /* A use of the library, so no linker setting drops it. */
  int (*volatile initialize)(void) = LM_Initialize;
  char c;
  (void)initialize;
  printf("loaded\n");
  fflush(stdout);
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
