#ifndef QEL_TESTS_DEPLOY_MOFREADER_H
#define QEL_TESTS_DEPLOY_MOFREADER_H

#include <stdexcept>
#include <string>
#include <vector>

// Reads the subset of the MOF language that our class and registration files use - pragmas,
// qualifier lists with flavors, class declarations with typed (array) properties and default
// values, and instance declarations - as a MOF compiler reads it, and rejects what a compiler
// would refuse within one file: syntax errors, unknown types, duplicate classes, properties or
// qualifiers, a key on an array, a default value of the wrong kind, an Override naming another
// property. Classes defined elsewhere (the superclasses, the registration classes) are taken on
// trust. Methods and references are outside the subset and rejected as such.

struct MofError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct MofValue
{
    enum class Kind { Null, String, Integer, Real, Boolean, Char, Array };
    Kind kind = Kind::Null;
    std::string text;               // a string's characters, a number's or boolean's spelling
    std::vector<MofValue> elements;  // of an array
};

struct MofQualifier
{
    std::string name;
    bool hasValue = false;
    MofValue value;
};

struct MofElement
{
    std::vector<MofQualifier> qualifiers;
    // The qualifier of that name (letter case ignored, as MOF does), or null.
    const MofQualifier* Qualifier(const std::string& name) const;
    bool Has(const std::string& name) const { return Qualifier(name) != nullptr; }
};

struct MofProperty : MofElement
{
    std::string name;
    std::string type;  // lower case: "string", "sint32", ...
    bool isArray = false;
    bool hasDefault = false;
    MofValue defaultValue;
};

struct MofClass : MofElement
{
    std::string name;
    std::string superclass;  // empty for none
    std::vector<MofProperty> properties;
    const MofProperty* Property(const std::string& name) const;
};

struct MofInstance : MofElement
{
    std::string className;
    std::vector<std::pair<std::string, MofValue>> values;
    const MofValue* Value(const std::string& name) const;
};

struct MofFile
{
    std::vector<MofClass> classes;
    std::vector<MofInstance> instances;
    const MofClass* Class(const std::string& name) const;
};

// Throws MofError naming the line of the first fault.
MofFile ReadMof(const std::string& text);
MofFile ReadMofFile(const std::string& path);

#endif
