// ThreadSanitizer's clone() interceptor (GCC 12 and Clang 14 alike) treats every child as a copy of
// the parent. QProcess starts a program with clone(CLONE_VM | CLONE_VFORK), a child that runs in the
// parent's own memory: the interceptor's fork bookkeeping then runs twice on the parent thread's
// state, and that thread ignores every lock from then on. Every race report after the first
// QProcess would be wrong. Such a child only prepares and executes the program while its parent is
// suspended, so it goes to the C library's clone directly; every other clone is left to the sanitizer.
#include <cstdarg>
#include <dlfcn.h>
#include <linux/sched.h>
#include <sys/types.h>

namespace {

using CloneFunction = int (*)(int (*)(void *), void *, int, void *, ...);

CloneFunction cloneIn(void *library)
{
    // A null library would look the name up from the start, and find this very function.
    return library ? reinterpret_cast<CloneFunction>(dlsym(library, "clone")) : nullptr;
}

}  // namespace

extern "C" int clone(int (*function)(void *), void *stack, int flags, void *argument, ...)
{
    static const CloneFunction sanitized = cloneIn(RTLD_NEXT);
    static const CloneFunction direct = cloneIn(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD));
    va_list rest;
    va_start(rest, argument);
    auto *parentThread = va_arg(rest, pid_t *);
    auto *threadStorage = va_arg(rest, void *);
    auto *childThread = va_arg(rest, pid_t *);
    va_end(rest);
    const int sharedAndSuspended = CLONE_VM | CLONE_VFORK;
    const CloneFunction chosen = (flags & sharedAndSuspended) == sharedAndSuspended && direct ? direct : sanitized;
    return chosen(function, stack, flags, argument, parentThread, threadStorage, childThread);
}
