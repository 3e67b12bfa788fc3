// The XML reader on its own: what it makes of references, text in pieces and line ends, and
// the documents it refuses, each with its problem and where it is.
#include "XmlReader.h"

#include <gtest/gtest.h>

#include <string>

using qelsp::cimxml::CimXmlLimits;
using qelsp::cimxml::XmlElement;
using qelsp::cimxml::XmlReader;
using Problem = XmlReader::Problem;

namespace
{
// The document goes in as one piece, and Finish runs only when Feed has accepted it. False can
// therefore come from either call; the reader keeps the problem and the message for the caller to
// inspect.
bool Read(XmlReader& reader, const std::string& document)
{
    return reader.Feed(document.data(), document.size()) && reader.Finish();
}

// A level costs seven bytes, three to open and four to close: Nested(2) is "<a><a></a></a>", 14
// bytes, and Nested(0) is empty.
std::string Nested(std::size_t depth)
{
    std::string document;
    for (std::size_t i = 0; i < depth; ++i)
        document += "<a>";
    for (std::size_t i = 0; i < depth; ++i)
        document += "</a>";
    return document;
}
}

TEST(XmlReaderTest, ReferencesTextInPiecesAndLineEndsReadAsXmlSays)
{
    XmlReader reader(CimXmlLimits{});
    // B mixes named, decimal and hexadecimal references: decimal 65 is A and hexadecimal 42 is B.
    // In C the pair \r\n counts as one line end and so leaves a single space, and the tab leaves
    // another.
    ASSERT_TRUE(Read(reader, "<A B=\"x&amp;y&#65;&#x42;&lt;&quot;&apos;\" C=\"a\r\nb\tc\">"
                             "<T>1 &lt; 2 &gt; 0 &#x1F600;</T>"
                             "<P>one<!-- cut --> two<![CDATA[ <three> &amp; ]]>&amp;</P>"
                             "<L>x\r\ny\rz</L><S>  </S><E/></A>"))
        << reader.Error();
    const XmlElement root = reader.Root();
    EXPECT_EQ(root.Attribute("B").value_or("?"), "x&yAB<\"'");
    EXPECT_EQ(root.Attribute("C").value_or("?"), "a b c"); // white space in attributes becomes spaces
    EXPECT_FALSE(root.Attribute("D"));
    ASSERT_EQ(root.Children().size(), 5u);
    // U+1F600 does not fit in 16 bits and takes four bytes in UTF-8.
    EXPECT_EQ(root.Children()[0].Text(), "1 < 2 > 0 \xF0\x9F\x98\x80");
    // References are not expanded inside CDATA, so the first &amp; stays five characters long,
    // while the one after the section becomes a single ampersand.
    EXPECT_EQ(root.Children()[1].Text(), "one two <three> &amp; &");
    EXPECT_EQ(root.Children()[2].Text(), "x\ny\nz");
    EXPECT_EQ(root.Children()[3].Text(), "  "); // white space alone is a value
    EXPECT_EQ(root.Children()[4].Text(), "");
    EXPECT_TRUE(root.Children()[5].Name().empty()); // past the end: no element

    // The tree points into the document: once read, it takes no more.
    EXPECT_FALSE(reader.Feed("<more/>", 7));
    // Both refusals must leave the tree that was already read intact, which the next line checks
    // through root.
    EXPECT_FALSE(reader.Finish());
    EXPECT_EQ(root.Attribute("C").value_or("?"), "a b c");
}

// White space alone between the pieces of a text is part of the value, however the text is cut.
TEST(XmlReaderTest, WhiteSpaceBesideCommentsCdataAndInstructionsIsKept)
{
    // The pieces must join without loss: in the fourth case "a", "b", a blank and "c" come
    // separately, and the blank between the two CDATA sections has to survive to give "ab c".
    const struct
    {
        const char* document;
        const char* text;
    } cases[] = {
        {"<V>  <!-- c -->x</V>", "  x"},
        {"<V>  <![CDATA[x]]></V>", "  x"},
        {"<V><![CDATA[x]]>  </V>", "x  "},
        {"<V>a<![CDATA[b]]> <![CDATA[c]]></V>", "ab c"},
        {"<V>x<!-- c --> <!-- c -->y</V>", "x y"},
        {"<?xml version=\"1.0\"?><V>x <?pi?>\n</V>", "x \n"},
        {"<?xml version=\"1.0\"?>\n<V> <!-- c --> </V>", "  "},
    };
    for (const auto& [document, text] : cases)
    {
        SCOPED_TRACE(document);
        XmlReader reader(CimXmlLimits{});
        ASSERT_TRUE(Read(reader, document)) << reader.Error();
        EXPECT_EQ(reader.Root().Text(), text);
    }
    // Between elements white space is still no text, comments or not, before them or after.
    for (const char* document : {"<A> <!-- c --> <B> <!-- c --> </B> </A>", "<A><B> <!-- c --> </B> <![CDATA[ ]]> </A>"})
    {
        SCOPED_TRACE(document);
        XmlReader reader(CimXmlLimits{});
        ASSERT_TRUE(Read(reader, document)) << reader.Error();
        // In the second document the last blank is a CDATA section; beside the element B even that
        // is neither text nor a reason to refuse.
        EXPECT_EQ(reader.Root().Text(), "");
        EXPECT_EQ(reader.Root().Children().front().Text(), "  ");
    }
}

struct BadDocument
{
    const char* name;
    // A std::string rather than a C string, because one document contains a NUL byte.
    std::string document;
    Problem problem;
    // Needs to be only a part of the reader's message, so a case can leave out the prefix or the
    // position.
    const char* error;
};

// Taking the array by reference lets the compiler deduce Count, so cases can be added without
// keeping a number in step. A fresh reader serves each case, since a reader takes one document.
template <std::size_t Count>
void ExpectRefused(const CimXmlLimits& limits, const BadDocument (&cases)[Count])
{
    for (const BadDocument& bad : cases)
    {
        SCOPED_TRACE(bad.name);
        XmlReader reader(limits);
        EXPECT_FALSE(Read(reader, bad.document));
        EXPECT_EQ(reader.GetProblem(), bad.problem);
        EXPECT_NE(reader.Error().find(bad.error), std::string::npos) << "expected: " << bad.error << "\n  actual: "
                                                                       << reader.Error();
    }
}

TEST(XmlReaderTest, BadDocumentsAreRefusedSayingWhatAndWhere)
{
    const BadDocument cases[] = {
        {"empty", "", Problem::NotWellFormed, "malformed XML: no element found"},
        {"cut short", "<A><B>x</B", Problem::NotWellFormed, "malformed XML: document ends early at line 1"},
        {"crossed", "<A>\n<B></A></B>", Problem::NotWellFormed, "malformed XML: mismatched tag at line 2, column 6 (byte 9)"},
        {"undefined entity", "<A>\n &nbsp;</A>", Problem::NotWellFormed,
         "malformed XML: undefined entity at line 2, column 2 (byte 5)"},
        {"bare ampersand", "<A B=\"a & b\"/>", Problem::NotWellFormed, "malformed XML: undefined entity at line 1, column 9"},
        {"reference to NUL", "<A>&#0;</A>", Problem::NotWellFormed, "malformed XML: reference to invalid character number"},
        {"reference to a surrogate", "<A>&#xD800;</A>", Problem::NotWellFormed, "reference to invalid character number"},
        {"reference past Unicode", "<A>&#x110000;</A>", Problem::NotWellFormed, "reference to invalid character number"},
        {"reference without digits", "<A>&#;</A>", Problem::NotWellFormed, "reference to invalid character number"},
        {"NUL byte", std::string("<A>a\0b</A>", 10), Problem::NotWellFormed,
         "malformed XML: not a UTF-8 character XML allows at line 1, column 5 (byte 4)"},
        {"control character", "<A>a\x01</A>", Problem::NotWellFormed, "not a UTF-8 character XML allows"},
        {"stray continuation byte", "<A>\x80</A>", Problem::NotWellFormed, "not a UTF-8 character XML allows"},
        {"overlong form", "<A>\xC0\xAF</A>", Problem::NotWellFormed, "not a UTF-8 character XML allows"},
        {"encoded surrogate", "<A>\xED\xA0\x80</A>", Problem::NotWellFormed, "not a UTF-8 character XML allows"},
        {"sequence cut by the end", "<A/>\xE2\x82", Problem::NotWellFormed, "not a UTF-8 character XML allows at line 1, column 5"},
        {"duplicate attribute", "<A B=\"1\" B=\"2\"/>", Problem::NotWellFormed, "malformed XML: duplicate attribute B"},
        {"second document element", "<A/>\n<B/>", Problem::NotWellFormed,
         "malformed XML: a second document element at line 2, column 1 (byte 5)"},
        {"CDATA outside", "<![CDATA[x]]><A/>", Problem::NotWellFormed, "CDATA section outside the document element"},
        {"document type", "<!DOCTYPE A>\n<A/>", Problem::Refused, "document type declarations are not accepted at line 1"},
        {"text beside elements", "<A>\n  x\n  <B/></A>", Problem::Refused,
         "text beside elements in A at line 2, column 3 (byte 6)"},
        {"text after elements", "<A><B/>x</A>", Problem::Refused, "text beside elements in A at line 1, column 8"},
        {"too deep", Nested(33), Problem::Refused, "elements nested deeper than 32 at line 1, column 97 (byte 96)"},
    };
    ExpectRefused(CimXmlLimits{}, cases);
}

TEST(XmlReaderTest, NestingAsDeepAsTheDocumentAllowsEndsInARefusalNotACrash)
{
    // Half a million levels in 3.5 MB, with elements enough allowed to parse them: a reader that
    // recursed would run out of stack.
    CimXmlLimits limits;
    // Raised above the 500000 elements of the document, so that the nesting limit is what stops it
    // and not the element count.
    limits.maxElements = 1000000;
    XmlReader reader(limits);
    EXPECT_FALSE(Read(reader, Nested(500000)));
    EXPECT_EQ(reader.GetProblem(), Problem::Refused);
    EXPECT_NE(reader.Error().find("elements nested deeper than 32"), std::string::npos) << reader.Error();

    XmlReader cut(limits);
    // The string is "<a>" followed by 999997 more "<" characters. Even if every "<" counted as an
    // element, the total of 999998 would stay under the raised limit, so the syntax error is what
    // gets reported.
    EXPECT_FALSE(Read(cut, std::string(1000000, '<').replace(0, 3, "<a>")));
    EXPECT_EQ(cut.GetProblem(), Problem::NotWellFormed);

    // With the usual limit the same document is refused before it is parsed, by its tags alone.
    XmlReader usual(CimXmlLimits{});
    EXPECT_FALSE(Read(usual, Nested(500000)));
    // The whole message is compared here: this refusal carries no position.
    EXPECT_EQ(usual.Error(), "more than 100000 elements");
}

TEST(XmlReaderTest, LimitsCountEveryElementAndValue)
{
    CimXmlLimits limits;
    limits.maxElements = 3;
    limits.maxValueBytes = 4;
    limits.maxAttributes = 2;
    // Values are measured after references are expanded and pieces joined: "x", "yz", "&" and "w"
    // make 5 bytes, one over the limit. That error names the start of the element rather than the
    // place where the text grew too long. The fourth element, D, starts at byte 11, which is
    // column 12.
    const BadDocument cases[] = {
        {"elements", "<A><B/><C/><D/></A>", Problem::Refused, "more than 3 elements at line 1, column 12"},
        {"text", "<A>x<!-- -->yz&amp;w</A>", Problem::Refused, "A at line 1, column 1 (byte 0): text longer than 4 bytes"},
        {"attribute", "<A B=\"&lt;&lt;&lt;&lt;&lt;\"/>", Problem::Refused, "attribute B longer than 4 bytes at line 1"},
        {"attributes", "<A B=\"\" C=\"\" D=\"\"/>", Problem::Refused, "more than 2 attributes at line 1, column 1"},
    };
    ExpectRefused(limits, cases);
    XmlReader withinLimits(limits);
    // Reaching a limit exactly is allowed: three elements, a text of 4 bytes, and an attribute
    // that takes 16 bytes in the document but only 4 once expanded.
    EXPECT_TRUE(Read(withinLimits, "<A B=\"&lt;&lt;&lt;&lt;\"><B>abcd</B><C/></A>")) << withinLimits.Error();
}
