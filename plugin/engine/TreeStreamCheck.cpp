#include "TreeStreamCheck.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// Mirrors what the framework's InputStream, var and ValueTree readers consume, and fails
// wherever they would read past the end or meet a negative or oversized count.
class TreeStreamReader
{
public:
    TreeStreamReader(const uint8_t* bytes, size_t size) : next(bytes), remaining(size) {}

    bool tree(int depthLeft)
    {
        if (depthLeft <= 0 || !nonEmptyString())
            return false;

        int numProperties = 0;
        if (!count(numProperties))
            return false;
        for (int i = 0; i < numProperties; ++i)
            if (!nonEmptyString() || !value(depthLeft - 1))
                return false;

        int numChildren = 0;
        if (!count(numChildren))
            return false;
        for (int i = 0; i < numChildren; ++i)
            if (!tree(depthLeft - 1))
                return false;
        return true;
    }

private:
    enum Marker : uint8_t
    {
        intMarker = 1,
        trueMarker = 2,
        falseMarker = 3,
        doubleMarker = 4,
        stringMarker = 5,
        int64Marker = 6,
        arrayMarker = 7,
        binaryMarker = 8
    };

    bool skip(size_t n)
    {
        if (n > remaining)
            return false;
        next += n;
        remaining -= n;
        return true;
    }

    bool nonEmptyString()
    {
        const auto* end = static_cast<const uint8_t*>(std::memchr(next, 0, remaining));
        if (end == nullptr || end == next)
            return false;
        return skip((size_t)(end - next) + 1);
    }

    bool compressedInt(int& result)
    {
        if (remaining < 1)
            return false;
        const uint8_t sizeByte = *next;
        skip(1);
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || (size_t)numBytes > remaining)
            return false;
        uint32_t magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= (uint32_t)next[i] << (8 * i);
        skip((size_t)numBytes);
        // Negative counts and sizes are refused by every caller; refusing them here also keeps
        // the negation of the largest magnitude from overflowing.
        if ((sizeByte & 0x80) != 0 && magnitude != 0)
            return false;
        if (magnitude > (uint32_t)std::numeric_limits<int>::max())
            return false;
        result = (int)magnitude;
        return true;
    }

    /** A count of items that each take at least one more byte. */
    bool count(int& result) { return compressedInt(result) && (size_t)result <= remaining; }

    bool value(int depthLeft)
    {
        int numBytes = 0;
        if (!compressedInt(numBytes))
            return false;
        if (numBytes == 0)
            return true;
        if (remaining < 1)
            return false;
        const uint8_t marker = *next;
        skip(1);
        const size_t payload = (size_t)numBytes - 1;
        switch (marker)
        {
        case intMarker:
            return skip(4);
        case int64Marker:
        case doubleMarker:
            return skip(8);
        case trueMarker:
        case falseMarker:
            return true;
        case arrayMarker:
        {
            int numItems = 0;
            if (depthLeft <= 0 || !count(numItems))
                return false;
            for (int i = 0; i < numItems; ++i)
                if (!value(depthLeft - 1))
                    return false;
            return true;
        }
        case stringMarker:
        case binaryMarker:
        default:
            return skip(payload);
        }
    }

    const uint8_t* next;
    size_t remaining;
};
} // namespace

bool isCompleteTreeStream(const void* data, size_t numBytes, int maxDepth) noexcept
{
    if (data == nullptr || numBytes == 0)
        return false;
    TreeStreamReader reader(static_cast<const uint8_t*>(data), numBytes);
    return reader.tree(maxDepth);
}
