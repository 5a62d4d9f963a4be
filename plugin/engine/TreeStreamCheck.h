#pragma once

#include <cstddef>

/** True when the bytes hold one complete tree in the framework's binary ValueTree format, with
    every count and size inside the bytes given and every name and text well-formed UTF-8.
    Checked before the framework's reader sees bytes from outside: that reader accepts a
    truncated tree as a smaller valid one, trusts counts and sizes enough to reserve memory for
    them, and takes any bytes as a string, which the framework's string code then steps through
    by lead bytes, past the string's end or round a path for ever. Nesting deeper than
    `maxDepth` and empty binary values are refused. Allocates nothing; any thread. */
bool isCompleteTreeStream(const void* data, size_t numBytes, int maxDepth = 16) noexcept;
