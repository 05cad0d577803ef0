/* Preloaded into zeft-cli (LD_PRELOAD) by tests that cut a run at a known
 * point, however busy or idle the machine. It counts the calls that change
 * files (write, writev, pwrite, fsync, fdatasync, fallocate, ftruncate,
 * rename, unlink; writes only to regular files, not to a pipe or a
 * terminal) and SIGKILLs the process at the Nth, before it is made: every
 * point at which a cut can find the folder.
 *   ZEFT_CRASH_AT=N       kill at the Nth call (1 is the first)
 *   ZEFT_CRASH_COUNT=FILE write the number of calls made into FILE at exit
 *   ZEFT_CUT_AT_RENAME=N  kill once the Nth rename onto a frame (a name that
 *                         ends in ZEFT_CUT_SUFFIX, ".bmp" unless set) has returned
 *   ZEFT_FLOCK=ENOLCK     every flock fails as on NFS without its lock service */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static atomic_long calls;

static void Step(void) {
    static long at = -1;
    if (at < 0) {
        const char* text = getenv("ZEFT_CRASH_AT");
        at = text != NULL ? atol(text) : 0;
    }
    const long call = atomic_fetch_add(&calls, 1) + 1;
    if (at > 0 && call == at) kill(getpid(), SIGKILL);
}

static void StepOnFile(int fd) {
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) Step();
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* data, size_t size) {
    StepOnFile(fd);
    return NEXT(write)(fd, data, size);
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
    StepOnFile(fd);
    return NEXT(writev)(fd, pieces, count);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    StepOnFile(fd);
    return NEXT(pwrite)(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
    StepOnFile(fd);
    return NEXT(pwrite64)(fd, data, size, offset);
}

int fsync(int fd) {
    Step();
    return NEXT(fsync)(fd);
}

int fdatasync(int fd) {
    Step();
    return NEXT(fdatasync)(fd);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    Step();
    return NEXT(fallocate)(fd, mode, offset, length);
}

int ftruncate(int fd, off_t length) {
    Step();
    return NEXT(ftruncate)(fd, length);
}

static int IsFrame(const char* name) {
    const char* suffix = getenv("ZEFT_CUT_SUFFIX");
    if (suffix == NULL) suffix = ".bmp";
    const size_t length = strlen(name), suffixLength = strlen(suffix);
    return length >= suffixLength && strcmp(name + length - suffixLength, suffix) == 0;
}

int rename(const char* from, const char* to) {
    static atomic_int frames;
    Step();
    const int result = NEXT(rename)(from, to);
    const char* at = getenv("ZEFT_CUT_AT_RENAME");
    if (result == 0 && at != NULL && IsFrame(to) && atomic_fetch_add(&frames, 1) + 1 == atoi(at)) kill(getpid(), SIGKILL);
    return result;
}

int unlink(const char* path) {
    Step();
    return NEXT(unlink)(path);
}

int flock(int fd, int operation) {
    const char* fails = getenv("ZEFT_FLOCK");
    if (fails != NULL && strcmp(fails, "ENOLCK") == 0) {
        errno = ENOLCK;
        return -1;
    }
    return NEXT(flock)(fd, operation);
}

__attribute__((destructor)) static void SayCount(void) {
    const char* path = getenv("ZEFT_CRASH_COUNT");
    if (path == NULL) return;
    FILE* file = fopen(path, "w");
    if (file == NULL) return;
    fprintf(file, "%ld\n", (long)atomic_load(&calls));
    fclose(file);
}
