#include "SettingsDocument.h"

#include <expat.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace SettingsDocument
{
namespace
{
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

// Deeper than any audio setup; JUCE's XmlElement recurses through its
// children when it writes or deletes them.
constexpr int maxDepth = 64;

// JUCE's XML writer writes a control character as a reference such as
// "&#1;", which XML 1.0 forbids, so expat refuses the whole file. Before
// expat sees the text, such references are moved to the private-use code
// points U+F0000 + n, which it reads, and moved back in what it reads.
constexpr juce::juce_wchar controlBase = 0xF0000;

bool isForbiddenControl (long n) { return n >= 1 && n < 0x20 && n != '\t' && n != '\n' && n != '\r'; }

std::string withControlsMoved (std::string_view text)
{
    std::string moved;
    moved.reserve (text.size());

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text.compare (i, 2, "&#") == 0)
        {
            size_t end = i + 2;
            long n = 0;

            while (end < text.size() && end < i + 5 && text[end] >= '0' && text[end] <= '9')
                n = n * 10 + (text[end++] - '0');

            if (end > i + 2 && end < text.size() && text[end] == ';' && isForbiddenControl (n))
            {
                moved += "&#x" + std::string (juce::String::toHexString ((int) (controlBase + n)).toRawUTF8()) + ";";
                i = end;
                continue;
            }
        }

        moved += text[i];
    }

    return moved;
}

juce::String controlsRestored (const char* utf8)
{
    const auto text = juce::String::fromUTF8 (utf8);
    juce::String restored;
    restored.preallocateBytes (std::strlen (utf8));

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        restored += (c >= controlBase && c < controlBase + 0x20) ? (juce::juce_wchar) (c - controlBase) : c;
    }

    return restored;
}

juce::String oneLine (const std::unique_ptr<juce::XmlElement>& element)
{
    return element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Expat's events turned into settings (a PROPERTIES document) or into one
// element (a value that holds XML). A VALUE counts once its end tag is
// read, so a text cut anywhere keeps every setting before the cut. Text
// between tags is dropped: the settings keep everything in attributes.
class Reader
{
public:
    enum class Shape
    {
        settings,
        element
    };

    explicit Reader (Shape wanted) : shape (wanted) {}

    juce::String parse (std::string_view text)
    {
        const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> owner (XML_ParserCreate ("UTF-8"),
                                                                                    XML_ParserFree);
        parser = owner.get();

        if (parser == nullptr)
            return "out of memory";

        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetStartDoctypeDeclHandler (parser, startDoctype);

        const auto moved = withControlsMoved (text);
        const auto status = XML_Parse (parser, moved.data(), (int) moved.size(), XML_TRUE);
        const auto line = juce::String ((juce::int64) XML_GetCurrentLineNumber (parser));

        if (refusal.isNotEmpty())
            return refusal + " at line " + line;

        if (status != XML_STATUS_OK)
            return juce::String (XML_ErrorString (XML_GetErrorCode (parser))) + " at line " + line;

        return {};
    }

    Values values;
    std::unique_ptr<juce::XmlElement> element;

private:
    void refuse (const juce::String& why)
    {
        if (refusal.isEmpty())
            refusal = why;

        XML_StopParser (parser, XML_FALSE);
    }

    void onStart (const char* name, const char** attributes)
    {
        ++depth;

        if (depth > maxDepth)
            return refuse ("elements nested too deeply");

        if (shape == Shape::settings && depth == 1)
        {
            if (std::strcmp (name, fileTag) != 0)
                refuse ("not the player's settings");
        }
        else if (shape == Shape::settings && depth == 2)
        {
            inValue = std::strcmp (name, valueTag) == 0;
            valueName = valueText = {};
            valueElement = nullptr;

            for (auto** a = attributes; inValue && *a != nullptr; a += 2)
            {
                if (std::strcmp (a[0], nameAttribute) == 0)
                    valueName = controlsRestored (a[1]);
                else if (std::strcmp (a[0], valueAttribute) == 0)
                    valueText = controlsRestored (a[1]);
            }
        }
        else if (shape == Shape::element || inValue)
        {
            startChild (name, attributes);
        }
    }

    // An element inside a VALUE (only its first counts, as JUCE reads it),
    // or the element being read.
    void startChild (const char* name, const char** attributes)
    {
        const auto tag = controlsRestored (name);

        if (! juce::XmlElement::isValidXmlName (tag))
            return refuse ("a name JUCE cannot hold");

        auto child = std::make_unique<juce::XmlElement> (tag);

        for (auto** a = attributes; *a != nullptr; a += 2)
        {
            const auto attributeName = controlsRestored (a[0]);

            if (! juce::XmlElement::isValidXmlName (attributeName))
                return refuse ("a name JUCE cannot hold");

            child->setAttribute (juce::Identifier (attributeName), controlsRestored (a[1]));
        }

        auto* raw = child.get();

        if (open.empty())
        {
            auto& first = shape == Shape::element ? element : valueElement;

            if (first != nullptr)
                return refuse ("more than one element");

            first = std::move (child);
        }
        else
        {
            open.back()->addChildElement (child.release());
        }

        open.push_back (raw);
    }

    void onEnd()
    {
        if (! open.empty())
        {
            open.pop_back();
        }
        else if (shape == Shape::settings && depth == 2 && inValue)
        {
            if (valueName.isNotEmpty())
                keepValue();

            inValue = false;
        }

        --depth;
    }

    // A value that looks like XML, whether written as an element or as
    // text, is kept only when it is text that expat reads: JUCE will give it
    // to its own parser (PropertySet::getXmlValue). It is kept as JUCE writes
    // that element on one line, so that it reads back the same once saved.
    void keepValue()
    {
        const auto text = valueElement != nullptr ? oneLine (valueElement) : valueText;

        if (! text.startsWithChar ('<'))
            values.emplace_back (valueName, text);
        else if (const auto element = parseElement (text))
            values.emplace_back (valueName, oneLine (element));
    }

    static void XMLCALL startElement (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<Reader*> (self)->onStart (name, attributes);
    }

    static void XMLCALL endElement (void* self, const XML_Char*) { static_cast<Reader*> (self)->onEnd(); }

    static void XMLCALL startDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<Reader*> (self)->refuse ("a document type declaration");
    }

    const Shape shape;
    XML_Parser parser = nullptr;
    juce::String refusal;
    int depth = 0;
    bool inValue = false;
    juce::String valueName, valueText;
    std::unique_ptr<juce::XmlElement> valueElement;
    std::vector<juce::XmlElement*> open;
};
} // namespace

Reading read (const char* text, size_t size)
{
    Reading reading;

    if (size == 0)
    {
        reading.problem = "empty";
        return reading;
    }

    if (size > maxBytes)
    {
        reading.problem = "larger than " + juce::File::descriptionOfSizeInBytes ((juce::int64) maxBytes);
        return reading;
    }

    Reader reader (Reader::Shape::settings);
    reading.problem = reader.parse ({ text, size });
    reading.values = std::move (reader.values);
    return reading;
}

std::string write (const Values& values)
{
    juce::XmlElement document (fileTag);

    for (const auto& [name, value] : values)
    {
        auto* entry = document.createNewChildElement (valueTag);
        entry->setAttribute (nameAttribute, name);

        if (auto child = value.startsWithChar ('<') ? parseElement (value) : nullptr)
            entry->addChildElement (child.release());
        else
            entry->setAttribute (valueAttribute, value);
    }

    return document.toString().toStdString();
}

std::unique_ptr<juce::XmlElement> parseElement (const juce::String& text)
{
    const std::string_view utf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (utf8.empty() || utf8.size() > maxBytes)
        return nullptr;

    Reader reader (Reader::Shape::element);

    if (reader.parse (utf8).isNotEmpty())
        return nullptr;

    return std::move (reader.element);
}
} // namespace SettingsDocument
