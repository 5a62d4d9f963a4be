#pragma once

#include <cstdint>

/** The MIDI messages of clock and song position, as the follower reads them and the sender
    writes them. */
namespace MidiClockBytes
{
constexpr uint8_t kTimingClock = 0xf8;
constexpr uint8_t kStart = 0xfa;
constexpr uint8_t kContinue = 0xfb;
constexpr uint8_t kStop = 0xfc;
/** Followed by the position in sixteenths, low 7 bits then high 7 bits. */
constexpr uint8_t kSongPosition = 0xf2;
constexpr int kSongPositionSize = 3;
constexpr int kLargestSongPosition = 0x3fff;
constexpr int kDataBits = 7;
constexpr uint8_t kDataMask = 0x7f;

constexpr int kClocksPerQuarterNote = 24;
constexpr int kClocksPerSixteenth = 6;
constexpr int kSixteenthsPerQuarterNote = kClocksPerQuarterNote / kClocksPerSixteenth;
} // namespace MidiClockBytes
