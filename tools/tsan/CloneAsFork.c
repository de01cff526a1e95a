/* Linked into every program of the ThreadSanitizer build (and only there).
 *
 * QProcess (Qt 6.4, Linux) starts a program with clone(CLONE_VM | CLONE_VFORK): the child runs
 * in the parent's memory until it execs. The sanitizer's clone interceptor treats every clone
 * that is not a thread as a fork and runs its after-fork bookkeeping in the child, on the state
 * of the parent thread it shares. That thread comes back with its memory accesses ignored, its
 * lock hand-offs unseen and every other thread marked ended: a race it takes part in is missed,
 * and an allocation it hands over under a lock is reported as raced.
 *
 * Here such a clone drops the two flags and becomes an ordinary fork, which the sanitizer handles
 * correctly: the child gets a copy of the memory, the parent's state stays its own. Qt's child
 * only execs or reports its failure through a pipe, so it does not need the shared memory. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*CloneFunction)(int (*)(void*), void*, int, void*, ...);

int clone(int (*function)(void*), void* stack, int flags, void* argument, ...)
{
    /* clone reads these only when the flags ask for them; passing them on unread is how the C
     * library's own wrapper and the sanitizer's treat them too. */
    va_list rest;
    va_start(rest, argument);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    /* The next definition is the sanitizer's, which forwards to the C library's. */
    const CloneFunction next = (CloneFunction)dlsym(RTLD_NEXT, "clone");
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(function, stack, flags, argument, parentTid, tls, childTid);
}
