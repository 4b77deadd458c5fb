/* A host as built outside this tree: it includes the installed header, links
   the installed library (through pkg-config, find_package or, on Windows,
   the import library) and makes a few calls that need no sound device. */
#include <kvo32t2.h>

#include <stdio.h>

int main(void) {
  static const char* words[] = {"snare", "Bass", "kick"};
  static const int sorted[] = {1, 2, 0}; /* Bass, kick, snare */
  int32_t status;
  int i;

  printf("kvo32t2 %s, build 0x%08lX\n", KVO32T2_VERSION_STRING, (unsigned long)ANummer());
  status = AInit(0);
  if (status & KVO_STATUS_NO_ENGINE) {
    fprintf(stderr, "consumer: no engine (status 0x%04X)\n", (unsigned)(status & 0xFFFF));
    return 1;
  }
  ASortInit();
  for (i = 0; i < 3; ++i) ASortIn(words[i]);
  ASortStart();
  ASortInit(); /* the read-out starts at the first string */
  for (i = 0; i < 3; ++i) {
    if (ASortOut() != sorted[i]) {
      fprintf(stderr, "consumer: the sort is wrong at %d\n", i);
      AEnd();
      return 1;
    }
  }
  if (ASortOut() != -1) {
    fprintf(stderr, "consumer: the sort goes on past its strings\n");
    AEnd();
    return 1;
  }
  AEnd();
  printf("consumer: ok\n");
  return 0;
}
