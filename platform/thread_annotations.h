// Locking rules written into declarations, checked by Clang's
// -Wthread-safety: which lock guards a member, which lock a function needs
// or must not hold, what a lock type acquires and releases. Other compilers
// see nothing.
#pragma once

#if defined(__clang__)
#define RECOLTA_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define RECOLTA_THREAD_ATTRIBUTE(x)
#endif

// A lock type.
#define CAPABILITY(name) RECOLTA_THREAD_ATTRIBUTE(capability(name))
// An object that holds a lock for its scope.
#define SCOPED_CAPABILITY RECOLTA_THREAD_ATTRIBUTE(scoped_lockable)

// Read and written only with the lock held.
#define GUARDED_BY(lock) RECOLTA_THREAD_ATTRIBUTE(guarded_by(lock))
// What the pointer points at is read and written only with the lock held.
#define PT_GUARDED_BY(lock) RECOLTA_THREAD_ATTRIBUTE(pt_guarded_by(lock))
// Lock order, for locks taken together.
#define ACQUIRED_BEFORE(...) RECOLTA_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) RECOLTA_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))

// The caller holds the lock.
#define REQUIRES(...) RECOLTA_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// The caller does not hold the lock (the function takes it).
#define EXCLUDES(...) RECOLTA_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) RECOLTA_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) RECOLTA_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) RECOLTA_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// The function returns a reference to this lock.
#define RETURN_CAPABILITY(lock) RECOLTA_THREAD_ATTRIBUTE(lock_returned(lock))
// For the few functions whose locking the analysis cannot follow; say why.
#define NO_THREAD_SAFETY_ANALYSIS RECOLTA_THREAD_ATTRIBUTE(no_thread_safety_analysis)
