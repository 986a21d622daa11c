// Keeps a test's processes on the processors the test run was given (LD_PRELOAD, through scripts/harness/with-display).
//
// Mesa learns the processor layout of AMD machines by moving its calling thread onto every processor of the machine in
// turn, and its worker threads widen their own processor set to every processor. A test run pinned to some processors
// of a machine whose other processors are busy then has its X server, its web processes and their drawing threads
// waiting to be scheduled on those busy processors: a WebKitGTK page load took 2 to 150 s instead of 1.5 s. Here
// sched_setaffinity and pthread_setaffinity_np keep to the processors the process started with: a set is narrowed to
// them, and one without any of them is refused as if those processors were offline, which Mesa expects and skips.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <sys/types.h>

static cpu_set_t started_on;
static int known;

__attribute__((constructor)) static void remember_processors(void) {
  known = sched_getaffinity(0, sizeof started_on, &started_on) == 0;
}

// The part of the asked set that the process started with; the number of processors in it.
static int narrowed(size_t size, const cpu_set_t* asked, cpu_set_t* out) {
  CPU_ZERO(out);
  memcpy(out, asked, size < sizeof *out ? size : sizeof *out);
  if (known) CPU_AND(out, out, &started_on);
  return CPU_COUNT(out);
}

int sched_setaffinity(pid_t pid, size_t size, const cpu_set_t* mask) {
  typedef int (*real_fn)(pid_t, size_t, const cpu_set_t*);
  real_fn real = (real_fn)dlsym(RTLD_NEXT, "sched_setaffinity");
  if (real == NULL) {
    errno = ENOSYS;
    return -1;
  }
  cpu_set_t kept;
  if (narrowed(size, mask, &kept) == 0) {
    errno = EINVAL;
    return -1;
  }
  return real(pid, sizeof kept, &kept);
}

int pthread_setaffinity_np(pthread_t thread, size_t size, const cpu_set_t* mask) {
  typedef int (*real_fn)(pthread_t, size_t, const cpu_set_t*);
  real_fn real = (real_fn)dlsym(RTLD_NEXT, "pthread_setaffinity_np");
  if (real == NULL) return ENOSYS;
  cpu_set_t kept;
  if (narrowed(size, mask, &kept) == 0) return EINVAL;
  return real(thread, sizeof kept, &kept);
}
