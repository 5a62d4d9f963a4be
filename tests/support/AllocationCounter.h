#pragma once

#include <cstddef>

namespace plinkrow::test
{
/** Counts heap allocations (operator new and the C allocator, which JUCE's buffers use) made
    by any thread while an instance is alive. The test binary replaces both to do the counting.
    Sanitizer builds bring their own allocator; there `isAvailable()` is false. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    size_t count() const;
    static bool isAvailable();
};

/** Counts the mutex locks (pthread_mutex_lock and trylock, which the framework's
    CriticalSection and std::mutex use) taken by the constructing thread while an instance is
    alive. Available wherever ScopedAllocationCount is. */
class ScopedLockCount
{
public:
    ScopedLockCount();
    ~ScopedLockCount();

    size_t count() const;
};
} // namespace plinkrow::test
