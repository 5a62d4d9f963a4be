#pragma once

#include <cstddef>

/** True when the bytes hold one complete tree in the framework's binary ValueTree format, with
    every count and size inside the bytes given. Checked before the framework's reader sees
    bytes from outside: that reader accepts a truncated tree as a smaller valid one, and trusts
    counts and sizes enough to reserve memory for them. Nesting deeper than `maxDepth` is
    refused. Allocates nothing; any thread. */
bool isCompleteTreeStream(const void* data, size_t numBytes, int maxDepth = 16) noexcept;
