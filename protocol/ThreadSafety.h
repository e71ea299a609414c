#pragma once
// Clang's thread-safety attributes, spelled once. Fields name the lock that
// guards them (NB_GUARDED_BY) and functions the locks they need held
// (NB_REQUIRES); clang's -Wthread-safety then rejects an access made without
// the lock. Other compilers see nothing.

#if defined(__clang__)
#define NB_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define NB_THREAD_ANNOTATION(x)
#endif

#define NB_CAPABILITY(name) NB_THREAD_ANNOTATION(capability(name))
#define NB_SCOPED_CAPABILITY NB_THREAD_ANNOTATION(scoped_lockable)
#define NB_GUARDED_BY(lock) NB_THREAD_ANNOTATION(guarded_by(lock))
#define NB_PT_GUARDED_BY(lock) NB_THREAD_ANNOTATION(pt_guarded_by(lock))
#define NB_REQUIRES(...) NB_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define NB_EXCLUDES(...) NB_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NB_ACQUIRE(...) NB_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define NB_RELEASE(...) NB_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NB_TRY_ACQUIRE(...) NB_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define NB_ASSERT_CAPABILITY(lock) NB_THREAD_ANNOTATION(assert_capability(lock))
#define NB_RETURN_CAPABILITY(lock) NB_THREAD_ANNOTATION(lock_returned(lock))
#define NB_ACQUIRED_AFTER(...) NB_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// For the rare function whose locking the analysis cannot follow; say why
// beside each use.
#define NB_NO_THREAD_SAFETY_ANALYSIS NB_THREAD_ANNOTATION(no_thread_safety_analysis)
