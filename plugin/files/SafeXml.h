#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Reading user XML files without handing their bytes to the framework's XML parser, which can
    hang or read past its buffer on damaged input. Files are read with a size cap and parsed by
    libexpat; the tree is built here from expat's callbacks (elements, attributes, text), so any
    bytes give either a tree or "invalid" in time bounded by the cap.

    What is accepted: one well-formed XML document, UTF-8 (or another encoding expat knows from
    its declaration), without a DOCTYPE (our files never have one, and refusing it keeps entity
    expansion out), nesting at most kMaxDepth elements deep, with names the framework's
    XmlElement accepts. Text that is only white space is dropped, as the framework's parser does.

    Any thread: no shared state. */
namespace SafeXml
{
/** The largest user XML file read: 1 MiB, far above any map, theme or settings file. */
constexpr juce::int64 kMaxFileBytes = 1024 * 1024;

/** The deepest nesting accepted; our files are three levels deep at most. */
constexpr int kMaxDepth = 64;

/** Parses text; nullptr when it is not an accepted document. */
std::unique_ptr<juce::XmlElement> parse(const void* data, size_t numBytes);
std::unique_ptr<juce::XmlElement> parse(const juce::String& text);

/** What reading a file gave. */
struct FileReading
{
    enum class Status
    {
        missing,    ///< no file at that path
        unreadable, ///< something is there but its bytes cannot be read (a folder, no permission)
        invalid,    ///< read, but too large or not an accepted document
        parsed      ///< root holds the document
    };

    Status status = Status::missing;
    std::unique_ptr<juce::XmlElement> root;
    juce::String problem; ///< why, when not parsed

    bool wasParsed() const { return status == Status::parsed; }
};

/** Reads and parses a file, reading at most kMaxFileBytes + 1 bytes of it. */
FileReading readFile(const juce::File& file);

/** The document element of a file, or nullptr when the file is missing, unreadable or invalid. */
std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file);

/** For a file that the framework reads itself (the standalone app's own settings, read by
    juce::PropertiesFile): when it is there but is not an accepted document, it is moved to the
    backup path, so the framework starts from nothing instead of parsing those bytes. Fails when
    the file could not be moved. */
juce::Result moveAsideIfInvalid(const juce::File& file, const juce::File& backup);

/** Writes the element as a UTF-8 XML document through a temporary file beside the target,
    which then replaces the target, so a failed write leaves the old file whole. The error
    message says why when it fails. */
juce::Result writeFile(const juce::XmlElement& root, const juce::File& file);
} // namespace SafeXml
