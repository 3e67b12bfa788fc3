/*
 * Turns MOF text into lists of classes and instances by recursive descent, and stops with a
 * MofError at the first thing it refuses. The lexer cuts the text into tokens on demand, and the
 * parser holds exactly one of them, on which it decides what comes next. Checks run as soon as a
 * construct has been read, so a property or class enters the result only after passing them. Names
 * keep the spelling of the text but are compared without regard to letter case. The lookup
 * functions at the end serve both the parser's duplicate checks and the callers.
 */
#include "MofReader.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
std::string Lower(std::string text)
{
    // The lambda takes an unsigned char because tolower is undefined for the negative values a
    // plain char can have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool SameName(const std::string& a, const std::string& b)
{
    return Lower(a) == Lower(b);
}

// Spelled in lower case, so a type name must go through Lower before it is looked up here.
const std::set<std::string> DataTypes = {"boolean", "char16", "datetime", "real32", "real64", "sint8",  "sint16",
                                         "sint32",  "sint64", "string",   "uint8",  "uint16", "uint32", "uint64"};

// A default token is an End token, which is what the lexer returns when the text runs out.
struct Token
{
    enum class Kind { End, Identifier, String, Char, Number, Punctuation };
    Kind kind = Kind::End;
    std::string text;  // a string's or char's characters without quotes and escapes
    int line = 0;
};

// Keeps a reference to the text, not a copy, so the text must outlive the lexer.
class Lexer
{
public:
    explicit Lexer(const std::string& text) : m_Text(text) {}

    // Once the text is used up, each further call returns End again without moving, so the parser
    // may look at the end as often as it likes.
    Token Next()
    {
        SkipBlanksAndComments();
        Token token;
        // Taken after the blanks are skipped, so that the token carries the line it starts on and
        // not the line where the previous one ended.
        token.line = m_Line;
        if (m_Pos >= m_Text.size())
            return token;
        char const c = m_Text[m_Pos];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
        {
            token.kind = Token::Kind::Identifier;
            while (m_Pos < m_Text.size() && (std::isalnum(static_cast<unsigned char>(m_Text[m_Pos])) || m_Text[m_Pos] == '_'))
                token.text += m_Text[m_Pos++];
        }
        else if (std::isdigit(static_cast<unsigned char>(c)) || ((c == '-' || c == '+' || c == '.') && m_Pos + 1 < m_Text.size() &&
                                                                std::isdigit(static_cast<unsigned char>(m_Text[m_Pos + 1]))))
        {
            // A sign or a dot starts a number only when a digit follows it directly. The loop
            // takes letters too, which keeps 0x1F in one token; it also takes 12abc whole, and
            // NumberKind refuses that later.
            token.kind = Token::Kind::Number;
            token.text += m_Text[m_Pos++];
            while (m_Pos < m_Text.size() && (std::isalnum(static_cast<unsigned char>(m_Text[m_Pos])) || m_Text[m_Pos] == '.'))
                token.text += m_Text[m_Pos++];
        }
        else if (c == '"' || c == '\'')
        {
            token.kind = c == '"' ? Token::Kind::String : Token::Kind::Char;
            token.text = Quoted(c);
        }
        else if (std::string("{}[]();,:=#").find(c) != std::string::npos)
        {
            token.kind = Token::Kind::Punctuation;
            token.text = std::string(1, c);
            ++m_Pos;
        }
        else
        {
            throw Error("unexpected character '" + std::string(1, c) + "'");
        }
        return token;
    }

    // Names the line the lexer has reached. The parser has its own Error, which uses the line of
    // its current token instead.
    MofError Error(const std::string& what) const { return MofError("line " + std::to_string(m_Line) + ": " + what); }

private:
    void SkipBlanksAndComments()
    {
        while (m_Pos < m_Text.size())
        {
            // Counted before the branch below steps over the newline as white space. A line
            // comment stops in front of its newline, so that newline is counted here as well, on
            // the next turn.
            if (m_Text[m_Pos] == '\n')
                ++m_Line;
            if (std::isspace(static_cast<unsigned char>(m_Text[m_Pos])))
                ++m_Pos;
            else if (m_Text.compare(m_Pos, 2, "//") == 0)
                m_Pos = std::min(m_Text.find('\n', m_Pos), m_Text.size());
            else if (m_Text.compare(m_Pos, 2, "/*") == 0)
            {
                size_t const end = m_Text.find("*/", m_Pos + 2);
                if (end == std::string::npos)
                    throw Error("comment not closed");
                // The jump to the end of the comment bypasses the count above, so its newlines are
                // added here. An unclosed comment has thrown before this, with the line on which
                // it opens.
                m_Line += static_cast<int>(std::count(m_Text.begin() + static_cast<long>(m_Pos), m_Text.begin() + static_cast<long>(end), '\n'));
                m_Pos = end + 2;
            }
            else
                return;
        }
    }

    // Entered with the position on the opening quote and left just behind the closing one. The
    // text returned has its escapes already replaced.
    std::string Quoted(char quote)
    {
        std::string text;
        ++m_Pos;
        while (true)
        {
            // Checked before every character, so a forgotten quote is reported on its own line
            // instead of swallowing the lines that follow.
            if (m_Pos >= m_Text.size() || m_Text[m_Pos] == '\n')
                throw Error(std::string(quote == '"' ? "string" : "character") + " not closed on its line");
            char c = m_Text[m_Pos++];
            if (c == quote)
                return text;
            if (c == '\\')
            {
                if (m_Pos >= m_Text.size())
                    throw Error("escape at the end of the file");
                char const escaped = m_Text[m_Pos++];
                // The two strings are parallel: the character at one position of Escapes stands
                // for the one at the same position of Meanings. For \n, 'n' is at 2 and
                // Meanings[2] is the newline. Add to both at the same place.
                static const std::string Escapes = "bfnrt\"'\\";
                static const std::string Meanings = "\b\f\n\r\t\"'\\";
                size_t const at = Escapes.find(escaped);
                if (at == std::string::npos)
                    throw Error("unknown escape \\" + std::string(1, escaped));
                c = Meanings[at];
            }
            text += c;
        }
    }

    const std::string& m_Text;
    size_t m_Pos = 0;
    int m_Line = 1;
};

// Between calls m_Token is the first token not yet consumed. Each parsing method starts on the
// first token of its construct and leaves m_Token on the one after its last.
class Parser
{
public:
    // Loads the first token, so a fault at the very start of the text already throws from the
    // constructor.
    explicit Parser(const std::string& text) : m_Lexer(text) { Advance(); }

    MofFile Read()
    {
        MofFile file;
        while (m_Token.kind != Token::Kind::End)
        {
            if (IsPunctuation("#"))
            {
                Pragma();
                continue;
            }
            // Qualifiers stand before the keyword, so they are read before it is known whether a
            // class or an instance follows, and then handed to whichever it is.
            std::vector<MofQualifier> qualifiers = QualifierListIfAny();
            if (IsKeyword("class"))
                AddClass(file, Class(std::move(qualifiers)));
            else if (IsKeyword("instance"))
                file.instances.push_back(Instance(std::move(qualifiers)));
            else
                throw Error("expected a class or an instance declaration, found '" + m_Token.text + "'");
        }
        return file;
    }

private:
    void Advance() { m_Token = m_Lexer.Next(); }

    MofError Error(const std::string& what) const
    {
        return MofError("line " + std::to_string(m_Token.line) + ": " + what);
    }

    // The kind is compared too, so that a string holding "{" is not taken for a brace.
    bool IsPunctuation(const char* text) const { return m_Token.kind == Token::Kind::Punctuation && m_Token.text == text; }
    // Keywords are ordinary identifiers to the lexer and count as keywords only where the parser
    // asks for one.
    bool IsKeyword(const char* word) const { return m_Token.kind == Token::Kind::Identifier && SameName(m_Token.text, word); }

    void Expect(const char* punctuation)
    {
        if (!IsPunctuation(punctuation))
            throw Error(std::string("expected '") + punctuation + "', found '" + m_Token.text + "'");
        Advance();
    }

    void ExpectKeyword(const char* word)
    {
        if (!IsKeyword(word))
            throw Error(std::string("expected '") + word + "', found '" + m_Token.text + "'");
        Advance();
    }

    std::string Identifier(const char* what)
    {
        if (m_Token.kind != Token::Kind::Identifier)
            throw Error(std::string("expected ") + what + ", found '" + m_Token.text + "'");
        // Copied first, because Advance overwrites the token.
        std::string name = m_Token.text;
        Advance();
        return name;
    }

    // #pragma name ( "value" )
    void Pragma()
    {
        Expect("#");
        ExpectKeyword("pragma");
        Identifier("a pragma name");
        Expect("(");
        if (m_Token.kind != Token::Kind::String)
            throw Error("a pragma takes a string");
        Advance();
        Expect(")");
    }

    // Returns an empty list when no bracket opens here, so callers need not look first. With a
    // bracket at least one qualifier is required: "[]" fails on the missing name.
    std::vector<MofQualifier> QualifierListIfAny()
    {
        std::vector<MofQualifier> qualifiers;
        if (!IsPunctuation("["))
            return qualifiers;
        Advance();
        do
        {
            MofQualifier qualifier;
            qualifier.name = Identifier("a qualifier name");
            for (const MofQualifier& earlier : qualifiers)
                if (SameName(earlier.name, qualifier.name))
                    throw Error("qualifier " + qualifier.name + " given twice");
            // Parentheses hold a single constant, as in MaxLen(64), and braces an array, as in
            // ValueMap{"1", "2"}. A bare name such as Key leaves hasValue false and the value
            // Null.
            if (IsPunctuation("("))
            {
                Advance();
                qualifier.hasValue = true;
                qualifier.value = Constant();
                Expect(")");
            }
            else if (IsPunctuation("{"))
            {
                qualifier.hasValue = true;
                qualifier.value = ArrayOfConstants();
            }
            if (IsPunctuation(":"))
            {
                Advance();
                static const std::set<std::string> Flavors = {"enableoverride", "disableoverride", "restricted",
                                                              "tosubclass", "translatable"};
                // Flavors follow the colon separated by blanks only, and there must be at least
                // one. They are checked against the list and then dropped.
                do
                {
                    if (!Flavors.count(Lower(m_Token.text)))
                        throw Error("unknown flavor '" + m_Token.text + "'");
                    Advance();
                } while (m_Token.kind == Token::Kind::Identifier);
            }
            qualifiers.push_back(qualifier);
            if (!IsPunctuation(","))
                break;
            Advance();
        } while (true);
        Expect("]");
        return qualifiers;
    }

    MofValue Constant()
    {
        MofValue value;
        if (m_Token.kind == Token::Kind::String)
        {
            value.kind = MofValue::Kind::String;
            // Adjacent strings are one.
            while (m_Token.kind == Token::Kind::String)
            {
                value.text += m_Token.text;
                Advance();
            }
            return value;
        }
        // The spelling is kept as written, so a boolean may read "TRUE" and a hexadecimal number
        // keeps its 0x.
        value.text = m_Token.text;
        if (m_Token.kind == Token::Kind::Char)
            value.kind = MofValue::Kind::Char;
        else if (m_Token.kind == Token::Kind::Number)
            value.kind = NumberKind(m_Token.text);
        else if (IsKeyword("true") || IsKeyword("false"))
            value.kind = MofValue::Kind::Boolean;
        else if (IsKeyword("null"))
            value.kind = MofValue::Kind::Null;
        else
            throw Error("expected a value, found '" + m_Token.text + "'");
        Advance();
        return value;
    }

    // Expects the text of a Number token, which is never empty, so text[0] exists. For "-0x1F" the
    // sign is cut off and the rest is judged as hexadecimal.
    MofValue::Kind NumberKind(const std::string& text) const
    {
        std::string digits = text[0] == '-' || text[0] == '+' ? text.substr(1) : text;
        // Tried ahead of the test for reals, because the digits of 0x1E contain the E that the
        // latter looks for. A bare "0x" is too short to count.
        bool const hex = digits.size() > 2 && (digits.compare(0, 2, "0x") == 0 || digits.compare(0, 2, "0X") == 0);
        if (hex && digits.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos)
            return MofValue::Kind::Integer;
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
            return MofValue::Kind::Integer;
        std::istringstream in(digits);
        double real = 0;
        // The number must use up the whole text: "1.5.2" reads as 1.5, leaves ".2" behind and is
        // refused.
        if (digits.find_first_of(".eE") != std::string::npos && (in >> real) && in.peek() == EOF)
            return MofValue::Kind::Real;
        throw Error("malformed number '" + text + "'");
    }

    // Accepts "{}" as an empty array. Elements are constants, so a nested array is refused, as is
    // a comma before the closing brace. {"a" "b", "c"} gives two elements, "ab" and "c".
    MofValue ArrayOfConstants()
    {
        MofValue array;
        array.kind = MofValue::Kind::Array;
        Expect("{");
        if (!IsPunctuation("}"))
        {
            do
            {
                array.elements.push_back(Constant());
                if (!IsPunctuation(","))
                    break;
                Advance();
            } while (true);
        }
        Expect("}");
        return array;
    }

    MofValue Initializer()
    {
        return IsPunctuation("{") ? ArrayOfConstants() : Constant();
    }

    MofClass Class(std::vector<MofQualifier> qualifiers)
    {
        MofClass declared;
        declared.qualifiers = std::move(qualifiers);
        ExpectKeyword("class");
        declared.name = Identifier("a class name");
        // Asked for separately so that the message names the alias and not merely a missing brace.
        if (IsKeyword("as"))
            throw Error("class aliases are not supported");
        if (IsPunctuation(":"))
        {
            Advance();
            declared.superclass = Identifier("a superclass name");
        }
        Expect("{");
        // Cannot run on past the end of the text: Property throws when it finds End instead of a
        // type.
        while (!IsPunctuation("}"))
            AddProperty(declared, Property());
        Advance();
        Expect(";");
        return declared;
    }

    MofProperty Property()
    {
        MofProperty property;
        property.qualifiers = QualifierListIfAny();
        std::string const type = Identifier("a data type");
        if (!DataTypes.count(Lower(type)))
        {
            // In "Some_Class REF Owner" the class name has been read as the type, so the current
            // token is already REF.
            if (IsKeyword("ref"))
                throw Error("references are not supported");
            throw Error("unknown data type '" + type + "'");
        }
        // Stored in lower case because KindFor compares it directly.
        property.type = Lower(type);
        property.name = Identifier("a property name");
        if (IsPunctuation("("))
            throw Error("methods are not supported");
        if (IsPunctuation("["))
        {
            Advance();
            // The size between the brackets is optional and is not kept; only the fact that it is
            // an array is.
            if (m_Token.kind == Token::Kind::Number)
                Advance();
            Expect("]");
            property.isArray = true;
        }
        if (IsPunctuation("="))
        {
            Advance();
            property.hasDefault = true;
            property.defaultValue = Initializer();
            // Needs the type, the name and isArray, all of which are set by now.
            CheckDefault(property);
        }
        Expect(";");
        CheckQualifiers(property);
        return property;
    }

    // A default value must be of the property's kind: an array for an array, a string for a
    // string or datetime, a number for a number, and so on; null fits anything.
    void CheckDefault(const MofProperty& property) const
    {
        const MofValue& value = property.defaultValue;
        if (value.kind == MofValue::Kind::Null)
            return;
        if ((value.kind == MofValue::Kind::Array) != property.isArray)
            throw Error("default of " + property.name + (property.isArray ? " must" : " must not") + " be an array");
        MofValue::Kind const wanted = KindFor(property.type);
        // An integer also fits a real type, so real32 accepts 5, while sint32 refuses 1.5. Null is
        // accepted as an element as well.
        auto const fits = [wanted](const MofValue& element) {
            return element.kind == MofValue::Kind::Null || element.kind == wanted ||
                   (element.kind == MofValue::Kind::Integer && wanted == MofValue::Kind::Real);
        };
        // Wraps a single value in a list so that one check serves both forms. An empty array
        // passes, since it has no element that fails.
        std::vector<MofValue> const single{value};
        const std::vector<MofValue>& elements = property.isArray ? value.elements : single;
        if (!std::all_of(elements.begin(), elements.end(), fits))
            throw Error("default of " + property.name + " does not fit its type " + property.type);
    }

    static MofValue::Kind KindFor(const std::string& type)
    {
        if (type == "string" || type == "datetime")
            return MofValue::Kind::String;
        if (type == "boolean")
            return MofValue::Kind::Boolean;
        if (type == "char16")
            return MofValue::Kind::Char;
        if (type == "real32" || type == "real64")
            return MofValue::Kind::Real;
        // What is left are the sint and uint types, as Property has refused names outside
        // DataTypes. A new type there needs its case here unless it is an integer.
        return MofValue::Kind::Integer;
    }

    void CheckQualifiers(const MofProperty& property) const
    {
        if (property.Has("Key") && property.isArray)
            throw Error("key property " + property.name + " is an array");
        // An Override without a value is refused too, because its value is then Null and not a
        // string.
        if (const MofQualifier* overridden = property.Qualifier("Override"))
            if (overridden->value.kind != MofValue::Kind::String || !SameName(overridden->value.text, property.name))
                throw Error("Override of " + property.name + " must name the property itself");
    }

    void AddProperty(MofClass& declared, MofProperty property) const
    {
        if (declared.Property(property.name) != nullptr)
            throw Error("property " + property.name + " declared twice in " + declared.name);
        declared.properties.push_back(std::move(property));
    }

    void AddClass(MofFile& file, MofClass declared) const
    {
        if (file.Class(declared.name) != nullptr)
            throw Error("class " + declared.name + " declared twice");
        // A class without a superclass passes, since its superclass is empty and its own name
        // never is.
        if (SameName(declared.name, declared.superclass))
            throw Error("class " + declared.name + " derives from itself");
        file.classes.push_back(std::move(declared));
    }

    MofInstance Instance(std::vector<MofQualifier> qualifiers)
    {
        MofInstance instance;
        instance.qualifiers = std::move(qualifiers);
        ExpectKeyword("instance");
        ExpectKeyword("of");
        instance.className = Identifier("a class name");
        if (IsKeyword("as"))
            throw Error("instance aliases are not supported");
        Expect("{");
        while (!IsPunctuation("}"))
        {
            // Qualifiers on a single value are checked for syntax and then dropped.
            QualifierListIfAny();
            std::string const name = Identifier("a property name");
            if (instance.Value(name) != nullptr)
                throw Error("property " + name + " given twice");
            Expect("=");
            instance.values.emplace_back(name, Initializer());
            Expect(";");
        }
        Advance();
        Expect(";");
        return instance;
    }

    Lexer m_Lexer;
    Token m_Token;
};
}

// The pointer leads into the element's own vector, so it is valid only while that vector lives and
// is not changed. The same holds for the lookups below.
const MofQualifier* MofElement::Qualifier(const std::string& name) const
{
    for (const MofQualifier& qualifier : qualifiers)
        if (SameName(qualifier.name, name))
            return &qualifier;
    return nullptr;
}

const MofProperty* MofClass::Property(const std::string& name) const
{
    for (const MofProperty& property : properties)
        if (SameName(property.name, name))
            return &property;
    return nullptr;
}

const MofValue* MofInstance::Value(const std::string& name) const
{
    for (const auto& value : values)
        if (SameName(value.first, name))
            return &value.second;
    return nullptr;
}

const MofClass* MofFile::Class(const std::string& name) const
{
    for (const MofClass& declared : classes)
        if (SameName(declared.name, name))
            return &declared;
    return nullptr;
}

MofFile ReadMof(const std::string& text)
{
    // The parser refers to text only during this expression, and the result owns its strings, so
    // the caller may discard text afterwards.
    return Parser(text).Read();
}

MofFile ReadMofFile(const std::string& path)
{
    // Opened as binary so that the lexer sees the bytes as stored; a carriage return before a
    // newline is skipped as white space.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw MofError("cannot read " + path);
    std::ostringstream text;
    // An empty file puts nothing into the stream, and reading the empty text gives a file without
    // classes or instances.
    text << file.rdbuf();
    return ReadMof(text.str());
}
