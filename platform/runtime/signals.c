// Process hooks picolibc's raise needs (abort raises SIGABRT): there is one "process", and a
// signal without a handler ends it through _exit with the shell's convention, 128 + signal.
#include <stdlib.h>
#include <unistd.h>

#include "runtime.h"

int getpid(void) { return 1; }

int kill(int pid, int sig) {
    (void)pid;
    _exit(128 + sig);
}
