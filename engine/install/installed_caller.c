/* A program outside the tree: built against the installed header and library through
 * pkg-config, it asks the library for its result texts. Exits 0 when they came back. */
#include <QVLumetrax64.h>

#include <stdio.h>
#include <string.h>

int main(void) {
  const char* success = LM_GetResultString(LM_SUCCESS);
  if (!success || !*success) {
    printf("no result text\n");
    return 1;
  }
  printf("%s\n", success);
  return 0;
}
