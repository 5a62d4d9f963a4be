/*
 * Parses bytes into a framework XmlElement tree through libexpat, building the tree from expat's
 * callbacks instead of the framework's parser. readFile classifies a path as missing, unreadable,
 * invalid or parsed, moving the status forward as each stage passes; parseFile and
 * moveAsideIfInvalid build on it. writeFile writes a temporary file beside the target and only
 * then replaces the target with it.
 */
#include "SafeXml.h"

#include <expat.h>

#include <vector>

namespace
{
/** Builds the element tree from expat's callbacks. On the first thing refused it stops expat,
    and the document counts as invalid. */
class TreeBuilder
{
public:
    // Registers this builder as expat's user data, so it must outlive the XML_Parse call. In parse
    // it is declared after the parser and is therefore destroyed first.
    explicit TreeBuilder(XML_Parser p) : parser(p)
    {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &TreeBuilder::onStart, &TreeBuilder::onEnd);
        XML_SetCharacterDataHandler(parser, &TreeBuilder::onText);
        XML_SetStartDoctypeDeclHandler(parser, &TreeBuilder::onDoctype);
    }

    std::unique_ptr<juce::XmlElement> takeRoot()
    {
        // Any refusal, or an element still open, gives no tree.
        return refused || !open.empty() ? nullptr : std::move(root);
    }

private:
    static TreeBuilder& self(void* userData) { return *static_cast<TreeBuilder*>(userData); }

    static void onStart(void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        self(userData).startElement(name, attributes);
    }

    static void onEnd(void* userData, const XML_Char*) { self(userData).endElement(); }

    static void onText(void* userData, const XML_Char* text, int length)
    {
        // The pieces are collected as bytes and decoded together in flushText.
        self(userData).pendingText.append(text, (size_t)length);
    }

    static void onDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        self(userData).refuse();
    }

    void refuse()
    {
        refused = true;
        // A non-resumable stop makes XML_Parse return an error status, so parse returns nullptr
        // too.
        XML_StopParser(parser, XML_FALSE);
    }

    void startElement(const XML_Char* name, const XML_Char** attributes)
    {
        const auto tag = juce::String::fromUTF8(name);
        // The depth check runs before the element is made. With 64 elements open, a 65th nested
        // one is refused.
        if ((int)open.size() >= SafeXml::kMaxDepth || !juce::XmlElement::isValidXmlName(tag))
            return refuse();

        auto element = std::make_unique<juce::XmlElement>(tag);
        // expat passes attributes as name and value pairs, ending in a null pointer.
        for (auto* a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
        {
            const auto attributeName = juce::String::fromUTF8(a[0]);
            if (!juce::XmlElement::isValidXmlName(attributeName))
                return refuse();
            element->setAttribute(attributeName, juce::String::fromUTF8(a[1]));
        }

        // Text seen before this tag belongs to the parent, so it is attached ahead of the new
        // child, keeping document order.
        flushText();
        auto* raw = element.get();
        if (open.empty())
            root = std::move(element);
        else
            open.back()->addChildElement(element.release());
        open.push_back(raw);
    }

    void endElement()
    {
        flushText();
        if (!open.empty())
            open.pop_back();
    }

    // Text between tags arrives in pieces; it becomes one text element when the next tag comes.
    void flushText()
    {
        // Text outside every element, and text that is only white space, is dropped.
        if (!open.empty() && !pendingText.empty())
        {
            const auto text = juce::String::fromUTF8(pendingText.data(), (int)pendingText.size());
            if (text.containsNonWhitespaceChars())
                open.back()->addTextElement(text);
        }
        pendingText.clear();
    }

    XML_Parser parser;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> open;
    std::string pendingText;
    bool refused = false;
};

struct ParserDeleter
{
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
} // namespace

namespace SafeXml
{
std::unique_ptr<juce::XmlElement> parse(const void* data, size_t numBytes)
{
    // Checked before any parser is made; this also keeps the cast to int below within range.
    if (numBytes > (size_t)kMaxFileBytes)
        return nullptr;

    // A null encoding lets expat take the encoding from the document's declaration.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder(parser.get());
    // The whole buffer is passed as one final chunk.
    const auto status =
        XML_Parse(parser.get(), static_cast<const char*>(data), (int)numBytes, XML_TRUE);
    if (status != XML_STATUS_OK)
        return nullptr;
    return builder.takeRoot();
}

std::unique_ptr<juce::XmlElement> parse(const juce::String& text)
{
    return parse(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

FileReading readFile(const juce::File& file)
{
    FileReading reading;
    if (!file.exists())
        return reading;

    // Each early return below reports the stage that failed, since the status moves to invalid
    // only after the bytes are read.
    reading.status = FileReading::Status::unreadable;
    if (file.isDirectory())
    {
        reading.problem = "it is a folder";
        return reading;
    }

    juce::FileInputStream stream(file);
    if (!stream.openedOk())
    {
        reading.problem = stream.getStatus().getErrorMessage();
        return reading;
    }

    juce::MemoryBlock bytes;
    // Asking for one byte past the cap detects an oversized file without reading all of it. For
    // example, a file of 1048577 bytes gives numRead 1048577, which exceeds 1048576.
    const auto numRead = stream.readIntoMemoryBlock(bytes, kMaxFileBytes + 1);
    if (stream.getStatus().failed())
    {
        reading.problem = stream.getStatus().getErrorMessage();
        return reading;
    }

    reading.status = FileReading::Status::invalid;
    if (numRead > (size_t)kMaxFileBytes)
    {
        reading.problem =
            "it is larger than " + juce::File::descriptionOfSizeInBytes(kMaxFileBytes);
        return reading;
    }

    reading.root = parse(bytes.getData(), numRead);
    if (reading.root == nullptr)
    {
        reading.problem = "it is not a valid XML document";
        return reading;
    }
    reading.status = FileReading::Status::parsed;
    return reading;
}

std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file)
{
    return readFile(file).root;
}

juce::Result moveAsideIfInvalid(const juce::File& file, const juce::File& backup)
{
    // Only an invalid file is moved. A missing or unreadable one is left alone and reported as ok.
    if (readFile(file).status != FileReading::Status::invalid)
        return juce::Result::ok();
    if (!file.moveFileTo(backup))
        return juce::Result::fail(file.getFullPathName() + " could not be moved to " +
                                  backup.getFullPathName());
    return juce::Result::ok();
}

juce::Result writeFile(const juce::XmlElement& root, const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory())
    {
        const auto created = folder.createDirectory();
        if (created.failed())
            return created;
        // Creation is judged both by its result and by whether a folder now exists at that path.
        if (!folder.isDirectory())
            return juce::Result::fail(folder.getFullPathName() + " is not a folder");
    }
    if (file.isDirectory())
        return juce::Result::fail("a folder of that name is in the way");

    juce::TemporaryFile temporary(file);
    {
        // The stream is closed at the end of this block, before the temporary file replaces the
        // target.
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk())
            return out.getStatus();
        root.writeTo(out, {});
        out.flush();
        if (out.getStatus().failed())
            return out.getStatus();
    }
    // When replacing fails, the target keeps its old contents and the temporary file is removed
    // when it goes out of scope.
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail("the file could not be replaced");
    return juce::Result::ok();
}
} // namespace SafeXml
