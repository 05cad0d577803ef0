/* Preloaded, kills the process the moment its Nth rename onto a frame has
 * returned, the rest of its work undone:
 *   ZEFT_CUT_AT_RENAME=N LD_PRELOAD=cut-at-rename.so PROGRAM ...
 * A frame is a name that ends in ZEFT_CUT_SUFFIX (".bmp" unless set). A cut
 * at a known point of a run, however busy or idle the machine. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

static int IsFrame(const char* name) {
    const char* suffix = getenv("ZEFT_CUT_SUFFIX");
    if (!suffix) suffix = ".bmp";
    const size_t length = strlen(name), suffixLength = strlen(suffix);
    return length >= suffixLength && strcmp(name + length - suffixLength, suffix) == 0;
}

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    static int renames;
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const int result = real(from, to);
    const char* at = getenv("ZEFT_CUT_AT_RENAME");
    if (result == 0 && at && IsFrame(to) && __atomic_add_fetch(&renames, 1, __ATOMIC_SEQ_CST) == atoi(at))
        raise(SIGKILL);
    return result;
}
