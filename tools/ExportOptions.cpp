/*
 * Reads plinkrow-export's arguments as option and value pairs into an ExportOptions, checking each
 * value as it comes and stopping at the first problem with a plain message. The small parsers turn
 * text into numbers, whole numbers or pattern indexes, and refuse anything with stray characters.
 * Rules that span several options (pattern against chain, the required output, the request's own
 * check) are applied only after the whole list is read.
 */
#include "ExportOptions.h"

#include "model/SequencerFacts.h"

#include <cmath>

namespace
{
constexpr int kFirstPatternNumber = 1;

std::optional<double> numberOf(const juce::String& text)
{
    const auto trimmed = text.trim();
    // The character filter rejects words such as "fast" outright, and the isfinite check drops any
    // text that parses to infinity or NaN.
    if (trimmed.isEmpty() || !trimmed.containsOnly("0123456789.+-eE"))
        return std::nullopt;
    const double value = trimmed.getDoubleValue();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<int> wholeNumberOf(const juce::String& text)
{
    const auto trimmed = text.trim();
    // At most nine characters keep the value inside a 32-bit int (999999999 is below 2147483647),
    // so an over-long number is refused rather than overflowing.
    if (trimmed.isEmpty() || !trimmed.containsOnly("0123456789-+") || trimmed.length() > 9)
        return std::nullopt;
    return trimmed.getIntValue();
}

/** A pattern number 1-16 as an index, or what is wrong with it. */
std::optional<int> patternOf(const juce::String& text, juce::String& problem)
{
    const auto number = wholeNumberOf(text);
    if (!number || *number < kFirstPatternNumber || *number > PlinkrowModel::kNumPatterns)
    {
        problem = "Pattern '" + text + "' is not one of 1 to " +
                  juce::String(PlinkrowModel::kNumPatterns);
        return std::nullopt;
    }
    // Pattern numbers count from 1 and indexes from 0: "3" becomes index 2, while "0" and "17" set
    // the problem and give nothing.
    return *number - kFirstPatternNumber;
}
} // namespace

juce::String ExportOptions::usage()
{
    return "usage: plinkrow-export --output FILE [--state FILE] [--pattern N | --chain N,N,...]\n"
           "                       [--bars N] [--bpm X] [--rate HZ] [--ppq N]\n"
           "\n"
           "Writes what Plinkrow plays as a Standard MIDI File (format 1: a tempo track and the\n"
           "track \"Plinkrow\" on channel 10), rendered offline by the same engine that plays.\n"
           "\n"
           "  --output FILE     the MIDI file to write (required)\n"
           "  --state FILE      a state saved by the app's \"Save current state...\"; without it,\n"
           "                    a new instance (the starter groove)\n"
           "  --pattern N       the pattern to play, 1 to 16 (default: the state's selected one)\n"
           "  --chain 1,2,5     patterns played one after another, each for --bars bars,\n"
           "                    switching as the state's pattern-change setting says\n"
           "  --bars N          bars of 4/4 per pattern (default 4)\n"
           "  --bpm X           tempo (default 120)\n"
           "  --rate HZ         sample rate of the render (default 48000)\n"
           "  --ppq N           ticks per quarter note in the file (default 960)\n"
           "  --help            this text\n";
}

std::optional<ExportOptions> ExportOptions::parse(const juce::StringArray& arguments,
                                                  juce::String& problem)
{
    ExportOptions options;
    bool hasPattern = false;
    bool hasChain = false;
    const auto fail = [&problem](const juce::String& why) -> std::optional<ExportOptions>
    {
        problem = why;
        return std::nullopt;
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];
        // Help is handled before any value is taken, so it needs none. Options read before it are
        // kept, and everything after it is ignored.
        if (option == "--help" || option == "-h")
        {
            options.showHelp = true;
            return options;
        }
        // A lone last argument has no value. It is reported as a missing value if it looks like an
        // option, and otherwise as an unknown argument.
        if (i + 1 >= arguments.size())
            return fail(option.startsWith("--") ? "Missing value after " + option
                                                : "Unknown argument '" + option + "'");
        // Advancing i here consumes the value, so the loop's own step moves on to the next option.
        const auto value = arguments[++i];

        if (option == "--output")
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else if (option == "--state")
        {
            options.state = juce::File::getCurrentWorkingDirectory().getChildFile(value);
            options.hasState = true;
        }
        else if (option == "--pattern")
        {
            const auto pattern = patternOf(value, problem);
            if (!pattern)
                return std::nullopt;
            // A repeated --pattern replaces the earlier one rather than adding to it.
            options.request.patterns = {*pattern};
            hasPattern = true;
        }
        else if (option == "--chain")
        {
            // A later --chain replaces any earlier chain or pattern list instead of appending to
            // it.
            options.request.patterns.clear();
            for (const auto& item : juce::StringArray::fromTokens(value, ",", ""))
            {
                const auto pattern = patternOf(item, problem);
                if (!pattern)
                    return std::nullopt;
                options.request.patterns.push_back(*pattern);
            }
            // An empty value yields no tokens and ends up here.
            if (options.request.patterns.empty())
                return fail("--chain wants pattern numbers separated by commas, like 1,2,5");
            hasChain = true;
        }
        else if (option == "--bars")
        {
            const auto bars = wholeNumberOf(value);
            if (!bars || *bars < 1 || *bars > PatternRenderRequest::kMaxBars)
                return fail("--bars must be a whole number from 1 to " +
                            juce::String(PatternRenderRequest::kMaxBars) + ", not '" + value + "'");
            options.request.bars = *bars;
        }
        else if (option == "--bpm")
        {
            const auto bpm = numberOf(value);
            if (!bpm || *bpm <= 0.0)
                return fail("--bpm must be a tempo above 0, not '" + value + "'");
            options.request.bpm = *bpm;
        }
        else if (option == "--rate")
        {
            const auto rate = numberOf(value);
            // Only finiteness is checked here; any range rule for the sample rate comes from
            // request.problem() at the end.
            if (!rate)
                return fail("--rate must be a sample rate in Hz, not '" + value + "'");
            options.request.sampleRate = *rate;
        }
        else if (option == "--ppq")
        {
            const auto ticks = wholeNumberOf(value);
            if (!ticks || *ticks < 1 || *ticks > MidiFileExport::kMaxTicksPerQuarterNote)
                return fail("--ppq must be a whole number from 1 to " +
                            juce::String(MidiFileExport::kMaxTicksPerQuarterNote) + ", not '" +
                            value + "'");
            options.ticksPerQuarterNote = *ticks;
        }
        else
            return fail("Unknown option " + option);
    }

    // Checked after the loop so that the order of the two options does not matter.
    if (hasPattern && hasChain)
        return fail("Give --pattern or --chain, not both");
    // --output always produces a path under the working folder, so a default-constructed File can
    // only mean it was never given.
    if (options.output == juce::File())
        return fail("--output FILE is required");
    // A non-empty text from the request's own check counts as a failure, and that text becomes the
    // message.
    if (const auto why = options.request.problem(); why.isNotEmpty())
        return fail(why);
    return options;
}
