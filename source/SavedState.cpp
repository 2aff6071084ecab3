#include "SavedState.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// JUCE's binary XML: this magic number, the text's length, the text, a zero.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr int binaryXmlHeaderBytes = 8;

constexpr const char* samplePathAttribute = "samplePath";
constexpr const char* samplePathBytesAttribute = "samplePathBytes";

// Earlier versions marked a state saved while its sample was still loading;
// the mark means nothing now and is passed over.
constexpr const char* loadingMarkAttribute = "sampleLoading";

struct ParameterText
{
    std::string id, value;
};

// What a document of our shape holds, as text, before any of it is trusted.
struct Document
{
    std::vector<ParameterText> parameters;
    std::optional<std::string> samplePath, samplePathBytes;
};

// Reads a document of our shape: a root of the parameters' tree type whose
// attributes are the sample's path, as text and as bytes (and the old
// loading mark), holding only
// PARAM elements with an id and a value. Expat checks that the text is
// well-formed XML in UTF-8; anything else in it, a DTD, a processing
// instruction, text or more elements than maxElements, refuses the whole
// document. Attributes are bounded by the names allowed, since expat refuses
// a repeated one.
class DocumentReader
{
public:
    explicit DocumentReader (const std::string& rootTag) : rootTag (rootTag) {}

    std::optional<Document> read (std::string_view text)
    {
        const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> owner (XML_ParserCreate ("UTF-8"),
                                                                                    XML_ParserFree);
        parser = owner.get();

        if (parser == nullptr)
            return std::nullopt;

        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetCharacterDataHandler (parser, characterData);
        XML_SetProcessingInstructionHandler (parser, processingInstruction);
        XML_SetStartDoctypeDeclHandler (parser, startDoctype);

        const auto status = XML_Parse (parser, text.data(), (int) text.size(), XML_TRUE);

        if (refused || status != XML_STATUS_OK || ! sawRoot)
            return std::nullopt;

        return std::move (document);
    }

private:
    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    void onStartElement (const char* name, const char** attributes)
    {
        if (++numElements > SavedState::maxElements)
            return refuse();

        if (depth == 0 && rootTag == name)
        {
            sawRoot = true;

            for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            {
                if (std::strcmp (attribute[0], samplePathAttribute) == 0)
                    document.samplePath = attribute[1];
                else if (std::strcmp (attribute[0], samplePathBytesAttribute) == 0)
                    document.samplePathBytes = attribute[1];
                else if (std::strcmp (attribute[0], loadingMarkAttribute) != 0)
                    return refuse();
            }
        }
        else if (depth == 1 && std::strcmp (name, "PARAM") == 0)
        {
            ParameterText parameter;

            for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            {
                if (std::strcmp (attribute[0], "id") == 0)
                    parameter.id = attribute[1];
                else if (std::strcmp (attribute[0], "value") == 0)
                    parameter.value = attribute[1];
                else
                    return refuse();
            }

            document.parameters.push_back (std::move (parameter));
        }
        else
        {
            return refuse();
        }

        ++depth;
    }

    void onCharacterData (const char* text, int length)
    {
        for (int i = 0; i < length; ++i)
            if (! juce::CharacterFunctions::isWhitespace (text[i]))
                return refuse();
    }

    static void XMLCALL startElement (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<DocumentReader*> (self)->onStartElement (name, attributes);
    }

    static void XMLCALL endElement (void* self, const XML_Char*)
    {
        --static_cast<DocumentReader*> (self)->depth;
    }

    static void XMLCALL characterData (void* self, const XML_Char* text, int length)
    {
        static_cast<DocumentReader*> (self)->onCharacterData (text, length);
    }

    static void XMLCALL processingInstruction (void* self, const XML_Char*, const XML_Char*)
    {
        static_cast<DocumentReader*> (self)->refuse();
    }

    static void XMLCALL startDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<DocumentReader*> (self)->refuse();
    }

    const std::string rootTag;
    XML_Parser parser = nullptr;
    Document document;
    int depth = 0, numElements = 0;
    bool sawRoot = false, refused = false;
};

// The text of JUCE's binary XML, exactly its stated length, with every length
// checked against the bytes there are; nullopt for anything else. A zero byte
// inside the text is damage, not its end. What follows the text (JUCE's own
// terminating zero) is not read.
std::optional<std::string_view> binaryXmlText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= binaryXmlHeaderBytes || sizeInBytes > SavedState::maxStateBytes)
        return std::nullopt;

    if (juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return std::nullopt;

    const auto textLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (textLength == 0 || textLength > (juce::uint32) (sizeInBytes - binaryXmlHeaderBytes))
        return std::nullopt;

    std::string_view text (static_cast<const char*> (data) + binaryXmlHeaderBytes, textLength);

    // Some writers count the zero that ends the text in its length.
    if (text.back() == '\0')
        text.remove_suffix (1);

    if (text.empty() || text.find ('\0') != std::string_view::npos)
        return std::nullopt;

    return text;
}

// The sample's path as we write it: a full path of at most
// maxSamplePathBytes, with no zero byte; nullopt for anything else.
std::optional<FileSystemPath> parseSamplePath (const std::string& bytes)
{
    if (bytes.empty() || bytes.size() > (size_t) SavedState::maxSamplePathBytes
        || bytes.find ('\0') != std::string::npos)
        return std::nullopt;

    auto path = FileSystemPath::fromBytes (bytes);
    const auto text = path.getReadableText();

    // JUCE would take "~" as the home of whoever restores the state.
    if (! juce::File::isAbsolutePath (text) || text.startsWithChar ('~'))
        return std::nullopt;

    return path;
}

// The path a document names: its exact bytes where it holds them, otherwise
// its text, which expat hands over as UTF-8 (all that states written before
// the bytes were kept hold). Empty when it names none that can be a sample's.
FileSystemPath samplePathOf (const Document& document)
{
    std::optional<std::string> bytes;

    if (document.samplePathBytes.has_value())
        bytes = SavedState::decodePathBytes (*document.samplePathBytes);
    else
        bytes = document.samplePath;

    if (! bytes.has_value())
        return {};

    return parseSamplePath (*bytes).value_or (FileSystemPath());
}

// Whether the character goes into the readable text. XML 1.0 has no place
// for control characters (JUCE's writer makes references of them that expat
// refuses); tab and line breaks it has, but they go by bytes too, so that the
// text never depends on how a host's tools treat whitespace in attributes.
bool xmlCarries (juce::juce_wchar c)
{
    return c >= 0x20 && c != 0xfffe && c != 0xffff;
}

// The path as readable text that XML carries: every character it cannot
// carry, and every byte that is not UTF-8, shown as U+FFFD.
juce::String readableSamplePath (const FileSystemPath& path)
{
    juce::String readable;

    for (const auto c : path.getReadableText())
        readable += xmlCarries (c) ? c : (juce::juce_wchar) 0xfffd;

    return readable;
}

// A decimal number, the whole text and nothing else, independent of the
// host's locale. JUCE's own parser overflows an int on a long exponent.
std::optional<double> parseNumber (std::string digits)
{
    if (! digits.empty() && digits.front() == '+')
        digits.erase (0, 1);

    double value = 0.0;
    const auto* end = digits.data() + digits.size();
    const auto [last, error] = std::from_chars (digits.data(), end, value);

    if (error != std::errc() || last != end)
        return std::nullopt;

    return value;
}

// Sets each of our parameters the state holds; an unknown id, or a value
// that is not a finite number, is passed over, and values past a range are
// clamped to it.
void restoreParameters (juce::AudioProcessorValueTreeState& parameters, const std::vector<ParameterText>& saved)
{
    for (const auto& [id, valueText] : saved)
    {
        auto* parameter = parameters.getParameter (juce::String::fromUTF8 (id.data(), (int) id.size()));
        const auto value = parseNumber (juce::String::fromUTF8 (valueText.data(), (int) valueText.size())
                                            .trim()
                                            .toStdString());

        if (parameter == nullptr || ! value.has_value() || ! std::isfinite (*value))
            continue;

        // Clamped while still a double: a double past float's range does not
        // convert to float at all.
        const auto& range = parameters.getParameterRange (parameter->getParameterID());
        const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, *value);
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (clamped)));
    }
}

thread_local int refusals = 0;

std::optional<FileSystemPath> refuse()
{
    ++refusals;
    return std::nullopt;
}
} // namespace

//==============================================================================
void SavedState::write (juce::AudioProcessorValueTreeState& parameters, const FileSystemPath& samplePath,
                        juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    std::unique_ptr<juce::XmlElement> xml (state.createXml());

    if (xml == nullptr)
        return;

    if (! samplePath.isEmpty())
    {
        // The text alone, as every earlier version wrote it, whenever it is
        // exact; the bytes beside it only when it cannot be.
        const auto readable = readableSamplePath (samplePath);
        xml->setAttribute (samplePathAttribute, readable);

        if (readable.toStdString() != samplePath.getBytes())
            xml->setAttribute (samplePathBytesAttribute, encodePathBytes (samplePath.getBytes()));
    }

    juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

std::string SavedState::encodePathBytes (const std::string& bytes)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text;

    for (const auto c : bytes)
    {
        const auto byte = (unsigned char) c;

        if (byte >= 0x20 && byte < 0x7f && byte != '%')
        {
            text += c;
        }
        else
        {
            text += '%';
            text += hexDigits[byte >> 4];
            text += hexDigits[byte & 0x0f];
        }
    }

    return text;
}

std::optional<std::string> SavedState::decodePathBytes (const std::string& text)
{
    std::string bytes;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = (unsigned char) text[i];

        if (byte < 0x20 || byte >= 0x7f)
            return std::nullopt;

        if (byte != '%')
        {
            bytes += text[i];
            continue;
        }

        if (i + 2 >= text.size())
            return std::nullopt;

        const auto high = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i + 1]);
        const auto low = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i + 2]);

        if (high < 0 || low < 0)
            return std::nullopt;

        bytes += (char) ((high << 4) | low);
        i += 2;
    }

    return bytes;
}

std::optional<FileSystemPath> SavedState::read (juce::AudioProcessorValueTreeState& parameters,
                                              const void* data, int sizeInBytes)
{
    const auto text = binaryXmlText (data, sizeInBytes);

    if (! text.has_value())
        return refuse();

    const auto document = DocumentReader (parameters.state.getType().toString().toStdString()).read (*text);

    if (! document.has_value())
        return refuse();

    restoreParameters (parameters, document->parameters);
    return samplePathOf (*document);
}

int SavedState::refusalsOnThisThread()
{
    return refusals;
}
