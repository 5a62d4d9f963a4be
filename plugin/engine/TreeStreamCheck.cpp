#include "TreeStreamCheck.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
/** Whether the bytes are well-formed UTF-8: no stray continuation byte, no sequence cut short,
    no overlong form, no surrogate and nothing above U+10FFFF. */
bool isWellFormedUtf8(const uint8_t* bytes, size_t size) noexcept
{
    size_t i = 0;
    while (i < size)
    {
        const uint8_t lead = bytes[i++];
        if (lead < 0x80)
            continue;

        size_t numContinuations = 0;
        uint32_t codePoint = 0, smallest = 0;
        if ((lead & 0xe0) == 0xc0)
        {
            numContinuations = 1;
            codePoint = lead & 0x1fu;
            smallest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            numContinuations = 2;
            codePoint = lead & 0x0fu;
            smallest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            numContinuations = 3;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        }
        else
        {
            return false;
        }

        if (numContinuations > size - i)
            return false;
        for (size_t k = 0; k < numContinuations; ++k, ++i)
        {
            if ((bytes[i] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (bytes[i] & 0x3fu);
        }
        const bool isSurrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
        if (codePoint < smallest || codePoint > 0x10ffff || isSurrogate)
            return false;
    }
    return true;
}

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
        if (end == nullptr || end == next || !isWellFormedUtf8(next, (size_t)(end - next)))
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
            return payload <= remaining && isWellFormedUtf8(next, payload) && skip(payload);
        case binaryMarker:
            // The framework's reader compares two empty blocks under one name through memcmp
            // with null pointers, which is undefined; a state never holds an empty block.
            return payload > 0 && skip(payload);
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
