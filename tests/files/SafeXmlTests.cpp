/*
 * Checks that SafeXml::parse turns bytes into a juce::XmlElement tree, and refuses damaged
 * documents and shapes it does not accept. readFile reports a file as missing, unreadable, invalid
 * or parsed, together with a problem text. writeFile and moveAsideIfInvalid are exercised on real
 * files in the fixture's config folder. Limits are tested from both sides: nesting at exactly
 * kMaxDepth parses while one level more is refused, and a file of exactly kMaxFileBytes parses
 * while one byte more is refused.
 */
#include "support/DamagedXml.h"
#include "support/UserFilesFixture.h"

#include "files/SafeXml.h"

namespace
{
using namespace plinkrow::test;

// The size is passed explicitly, so embedded NUL bytes reach the parser.
std::unique_ptr<juce::XmlElement> parseBytes(const std::string& bytes)
{
    return SafeXml::parse(bytes.data(), bytes.size());
}

TEST(SafeXml, DamagedShapesAreRefused)
{
    for (const auto& shape : damagedXmlShapes())
        EXPECT_EQ(parseBytes(shape.bytes), nullptr) << shape.name;
}

TEST(SafeXml, TreeHoldsElementsAttributesAndText)
{
    // The input combines a byte-order mark, a declaration, comments, a processing instruction,
    // entity and character references, and a UTF-8 attribute. The comment inside Child's text is
    // dropped and the pieces are joined, giving "text <>".
    const auto root = parseBytes(
        std::string("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a comment -->\n"
                    "<Root a=\"1 &amp; 2\" b='&#x263A;'>\n  <?ignored here?>\n"
                    "  <Child>te<!-- split -->xt &lt;&gt;</Child>\n  <Child/>\n"
                    "  <Deep><Deeper x=\"\xc3\xa9\"/></Deep>\n</Root>\n"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "Root");
    EXPECT_EQ(root->getStringAttribute("a"), "1 & 2");
    EXPECT_EQ(root->getStringAttribute("b"), juce::String::charToString(0x263a));
    ASSERT_EQ(root->getNumChildElements(), 3) << "white space between tags is dropped";
    EXPECT_EQ(root->getChildElement(0)->getAllSubText(), "text <>");
    EXPECT_EQ(root->getChildElement(1)->getNumChildElements(), 0);
    EXPECT_EQ(root->getChildByName("Deep")->getChildByName("Deeper")->getStringAttribute("x"),
              juce::String::charToString(0xe9));
}

TEST(SafeXml, OtherEncodingsDeclaredAreRead)
{
    // The byte 0xe9 is not valid UTF-8 on its own. The expected U+00E9 shows that the declared
    // ISO-8859-1 encoding is used to read it.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"\xe9\"/>";
    const auto root = parseBytes(latin1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getStringAttribute("n"), juce::String::charToString(0xe9));
}

TEST(SafeXml, RefusesWhatIsNotOneAcceptedDocument)
{
    // Builds kMaxDepth + 1 nested elements, one level over the limit.
    std::string deep;
    for (int i = 0; i <= SafeXml::kMaxDepth; ++i)
        deep += "<a>";
    for (int i = 0; i <= SafeXml::kMaxDepth; ++i)
        deep += "</a>";

    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"only white space", "  \n"},
        {"truncated", "<a><b x=\"1\"/"},
        {"unclosed", "<a><b></b>"},
        {"mismatched", "<a></b>"},
        {"two roots", "<a/><b/>"},
        {"text outside the root", "<a/>x"},
        {"unknown entity", "<a>&nope;</a>"},
        {"doctype with entities",
         "<!DOCTYPE a [<!ENTITY x \"xxxxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;\">]><a>&y;</a>"},
        {"doctype alone", "<!DOCTYPE a><a/>"},
        {"too deep", deep},
        {"NUL byte", std::string("<a>\0</a>", 8)},
        {"invalid UTF-8 in text", "<a>\xc0\xbf</a>"},
        {"character reference to NUL", "<a>&#0;</a>"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-unknown\"?><a/>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseBytes(c.bytes), nullptr) << c.name;

    // Removing one "<a>" from the front and one "</a>" from the end leaves exactly kMaxDepth
    // levels.
    deep.erase(0, 3);
    deep.erase(deep.size() - 4);
    EXPECT_NE(parseBytes(deep), nullptr) << "exactly at the depth limit";
}

class SafeXmlFiles : public UserFilesFixture
{
protected:
    juce::File folder() const { return configFolder().getChildFile("xml"); }

    juce::File write(const juce::String& name, const juce::String& text) const
    {
        // Writes the text's UTF-8 bytes without a terminating zero.
        return write(name, juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    juce::File write(const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        auto file = folder().getChildFile(name);
        file.getParentDirectory().createDirectory();
        file.replaceWithData(bytes.getData(), bytes.getSize());
        return file;
    }
};

TEST_F(SafeXmlFiles, ReadingSaysWhatTheFileIs)
{
    using Status = SafeXml::FileReading::Status;
    const juce::String valid("<a/>");

    EXPECT_EQ(SafeXml::readFile(folder().getChildFile("none.xml")).status, Status::missing);

    const auto inTheWay = folder().getChildFile("folder.xml");
    // A folder at the file's path counts as unreadable and comes with a problem text, not as
    // missing.
    inTheWay.createDirectory();
    const auto unreadable = SafeXml::readFile(inTheWay);
    EXPECT_EQ(unreadable.status, Status::unreadable);
    EXPECT_TRUE(unreadable.problem.isNotEmpty());

    const auto parsed = SafeXml::readFile(write("valid.xml", valid));
    EXPECT_EQ(parsed.status, Status::parsed);
    ASSERT_NE(parsed.root, nullptr);
    EXPECT_EQ(parsed.root->getTagName(), "a");

    for (const auto& shape : damagedXmlShapes())
    {
        const auto damaged = SafeXml::readFile(write("damaged.xml", shape.block()));
        EXPECT_EQ(damaged.status, Status::invalid) << shape.name;
        EXPECT_EQ(damaged.root, nullptr) << shape.name;
    }
}

TEST_F(SafeXmlFiles, SizeCapIsExact)
{
    // "<a>" and "</a>" together take 7 bytes, so the filler is size minus 7. For example, size 10
    // gives "<a>xxx</a>".
    const auto documentOfSize = [](juce::int64 size)
    {
        const juce::String open("<a>"), close("</a>");
        return open + juce::String::repeatedString("x", (int)size - 7) + close;
    };
    const auto atCap = documentOfSize(SafeXml::kMaxFileBytes);
    const auto overCap = documentOfSize(SafeXml::kMaxFileBytes + 1);

    const auto fits = SafeXml::readFile(write("fits.xml", atCap));
    EXPECT_TRUE(fits.wasParsed());
    const auto tooLarge = SafeXml::readFile(write("large.xml", overCap));
    EXPECT_EQ(tooLarge.status, SafeXml::FileReading::Status::invalid);
    EXPECT_TRUE(tooLarge.problem.contains("larger"));
    // The in-memory parse also refuses the over-cap text, not only readFile.
    EXPECT_EQ(SafeXml::parse(overCap), nullptr);
}

TEST_F(SafeXmlFiles, WriteReplacesTheFileOrSaysWhyNot)
{
    juce::XmlElement root("Root");
    // The attribute holds every character that needs escaping, plus a tab, so the round trip
    // checks the escaping.
    root.setAttribute("v", "<&\"'>\t");
    const auto target = folder().getChildFile("sub/out.xml");
    ASSERT_TRUE(SafeXml::writeFile(root, target).wasOk()) << "creates the missing folder";
    const auto back = SafeXml::parseFile(target);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getStringAttribute("v"), "<&\"'>\t");

    const auto regularFile = write("plain", juce::String("x"));
    const auto underAFile = SafeXml::writeFile(root, regularFile.getChildFile("out.xml"));
    EXPECT_TRUE(underAFile.failed());
    EXPECT_TRUE(underAFile.getErrorMessage().isNotEmpty());

    // A folder at the target path makes the write fail, and the folder is left in place.
    const auto folderInTheWay = folder().getChildFile("taken.xml");
    folderInTheWay.createDirectory();
    EXPECT_TRUE(SafeXml::writeFile(root, folderInTheWay).failed());
    EXPECT_TRUE(folderInTheWay.isDirectory());
}

TEST_F(SafeXmlFiles, InvalidFilesAreMovedAsideForTheFramework)
{
    const auto backup = folder().getChildFile("kept.bak");
    // The same backup path is reused for each shape, so it ends up holding that shape's exact
    // bytes, and the original file is gone.
    for (const auto& shape : damagedXmlShapes())
    {
        const auto file = write("app.settings", shape.block());
        EXPECT_TRUE(SafeXml::moveAsideIfInvalid(file, backup).wasOk()) << shape.name;
        EXPECT_FALSE(file.exists()) << shape.name;
        EXPECT_TRUE(bytesOf(backup) == shape.block()) << shape.name;
    }

    // A valid file stays where it is, and a missing file also reports success.
    const auto valid = write("valid.settings", juce::String("<PROPERTIES/>"));
    EXPECT_TRUE(SafeXml::moveAsideIfInvalid(valid, backup).wasOk());
    EXPECT_TRUE(valid.existsAsFile());
    EXPECT_TRUE(SafeXml::moveAsideIfInvalid(folder().getChildFile("none"), backup).wasOk());
}
} // namespace
