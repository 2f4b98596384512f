#pragma once

// Tells ThreadSanitizer of a hand-over between threads that only the toolkit synchronises (a
// job given to its thread pool, a call queued to the main loop): the toolkit's libraries are
// not instrumented, so without this everything the receiving thread reads of what the giving
// thread wrote would look like a race. Nothing in other builds.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace platform::linux_desktop::handover {

// On the giving thread, after its last write that the other thread reads.
inline void give([[maybe_unused]] const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(token));
#endif
}

// On the receiving thread, before its first read.
inline void take([[maybe_unused]] const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(token));
#endif
}

}  // namespace platform::linux_desktop::handover
