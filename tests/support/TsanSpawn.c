/* Linked into every test program. Under ThreadSanitizer only: Qt starts a
 * child process with clone(CLONE_VM | CLONE_VFORK), which the sanitizer does
 * not see, so the child runs the sanitizer's hooks (close, sigaction...) in the
 * parent's memory and on the parent's thread state until it execs, which
 * corrupts what the sanitizer knows of the parent's locks and shows as races
 * and "mutex already destroyed" in code that ran after the child. Here such a
 * clone becomes a fork the sanitizer handles; a thread's clone is left alone. */
#if defined(__SANITIZE_THREAD__)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list ap;
    va_start(ap, arg);
    int* parentTid = va_arg(ap, int*);
    void* tls = va_arg(ap, void*);
    int* childTid = va_arg(ap, int*);
    va_end(ap);
    if ((flags & (CLONE_VM | CLONE_VFORK)) == (CLONE_VM | CLONE_VFORK) && !(flags & CLONE_THREAD)) {
        const pid_t pid = fork();
        if (pid == 0) _exit(fn(arg));
        if (pid > 0 && (flags & CLONE_PIDFD) && parentTid) *parentTid = (int)syscall(SYS_pidfd_open, pid, 0);
        return pid;
    }
    int (*real)(int (*)(void*), void*, int, void*, ...) =
        (int (*)(int (*)(void*), void*, int, void*, ...))dlsym(RTLD_NEXT, "clone");
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif
