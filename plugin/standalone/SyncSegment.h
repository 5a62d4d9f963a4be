#pragma once

/** A stretch of a block and the transport that the processor sees during it: whether it
    plays, the song position in quarter notes at its first sample and the tempo from there on.
    Sync sources cut a block into such stretches wherever their transport changes. */
struct SyncSegment
{
    int start = 0;
    int length = 0;
    bool playing = false;
    double ppq = 0.0;
    double bpm = 0.0;

    /** Quarter notes a sample at this segment's tempo, exactly as the processor computes it. */
    double ppqPerSample(double sampleRate) const noexcept { return bpm / (sampleRate * 60.0); }
    /** The song position at a sample of the segment, as the processor computes it. */
    double ppqAt(int offset, double sampleRate) const noexcept
    {
        return ppq + offset * ppqPerSample(sampleRate);
    }
};
