/* Preloaded, makes every flush wait 10 ms longer after the real one returns:
 *   LD_PRELOAD=slow-flush.so PROGRAM ...
 * A model of a disk whose flushes the drive or the server must confirm (a
 * rotating disk, a USB stick, a network share): it adds latency to each
 * flush and nothing else, so it says how a program's flushes add up, not
 * how such a disk behaves. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <time.h>

/* A sleep here overshoots by 1 to 5 ms when the machine is busy: sleep to
 * 2 ms short of the mark, then yield until it has passed. */
static void Wait10ms(void) {
    struct timespec now, mark, early;
    clock_gettime(CLOCK_MONOTONIC, &now);
    mark = now;
    mark.tv_nsec += 10 * 1000 * 1000;
    if (mark.tv_nsec >= 1000000000L) {
        mark.tv_nsec -= 1000000000L;
        mark.tv_sec += 1;
    }
    early = now;
    early.tv_nsec += 8 * 1000 * 1000;
    if (early.tv_nsec >= 1000000000L) {
        early.tv_nsec -= 1000000000L;
        early.tv_sec += 1;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &early, NULL) != 0) {
    }
    do {
        sched_yield();
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while (now.tv_sec < mark.tv_sec || (now.tv_sec == mark.tv_sec && now.tv_nsec < mark.tv_nsec));
}

#define SLOWER(name)                                                      \
    int name(int fd) {                                                    \
        static int (*real)(int);                                          \
        if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, #name);          \
        const int result = real(fd);                                      \
        Wait10ms();                                                       \
        return result;                                                    \
    }

SLOWER(fsync)
SLOWER(fdatasync)
SLOWER(syncfs)
