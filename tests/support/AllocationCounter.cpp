#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

// Sanitizers bring their own allocator, which a replaced malloc would bypass. GCC announces them
// with macros; clang only answers __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define PLINKROW_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLINKROW_UNDER_SANITIZER 1
#endif

#if defined(PLINKROW_UNDER_SANITIZER)
#define PLINKROW_COUNT_ALLOCATIONS 0
#else
#define PLINKROW_COUNT_ALLOCATIONS 1
#endif

namespace
{
std::atomic<bool> counting{false};
std::atomic<size_t> allocations{0};

// Locks are counted on the thread that asked for the count only: the framework's own threads
// may lock whenever they like.
thread_local bool countingLocksHere = false;
std::atomic<size_t> locks{0};
} // namespace

#if PLINKROW_COUNT_ALLOCATIONS
namespace
{
void noteAllocation() noexcept
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// glibc lets a program replace malloc and friends; these forward to glibc's own allocator.
extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void __libc_free(void*);

    void* malloc(size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc(p, size);
    }

    void free(void* p)
    {
        __libc_free(p);
    }
}

namespace
{
void* allocate(std::size_t size)
{
    noteAllocation();
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    __libc_free(p);
}
#endif

#if PLINKROW_COUNT_ALLOCATIONS
// The framework's CriticalSection and std::mutex both lock through these. They forward to the
// C library's own functions, found once through the dynamic linker.
namespace
{
using MutexFunction = int (*)(pthread_mutex_t*);

MutexFunction libraryFunction(std::atomic<MutexFunction>& slot, const char* name) noexcept
{
    auto function = slot.load(std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<MutexFunction>(dlsym(RTLD_NEXT, name));
        slot.store(function, std::memory_order_release);
    }
    return function;
}

std::atomic<MutexFunction> libraryLock{nullptr};
std::atomic<MutexFunction> libraryTryLock{nullptr};

void noteLock() noexcept
{
    if (countingLocksHere)
        locks.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C"
{
    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        noteLock();
        return libraryFunction(libraryLock, "pthread_mutex_lock")(mutex);
    }

    int pthread_mutex_trylock(pthread_mutex_t* mutex)
    {
        noteLock();
        return libraryFunction(libraryTryLock, "pthread_mutex_trylock")(mutex);
    }
}
#endif

namespace plinkrow::test
{
ScopedAllocationCount::ScopedAllocationCount()
{
    allocations.store(0);
    counting.store(true);
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    counting.store(false);
}

size_t ScopedAllocationCount::count() const
{
    return allocations.load();
}

bool ScopedAllocationCount::isAvailable()
{
    return PLINKROW_COUNT_ALLOCATIONS != 0;
}

ScopedLockCount::ScopedLockCount()
{
    locks.store(0);
    countingLocksHere = true;
}

ScopedLockCount::~ScopedLockCount()
{
    countingLocksHere = false;
}

size_t ScopedLockCount::count() const
{
    return locks.load();
}
} // namespace plinkrow::test
