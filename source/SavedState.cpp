#include "SavedState.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace
{
const juce::Identifier samplePathAttribute { "samplePath" };

// Strict UTF-8: no overlong forms, surrogates, code points past U+10FFFF or
// sequences cut short. JUCE's strings size a copy by the re-encoded length
// but copy the raw bytes, so an overlong form overruns the copy.
bool isStrictUtf8 (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = (unsigned char) text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        juce::uint32 codePoint = 0;

        if (lead >= 0xc2 && lead <= 0xdf)      { length = 2; codePoint = lead & 0x1fu; }
        else if (lead >= 0xe0 && lead <= 0xef) { length = 3; codePoint = lead & 0x0fu; }
        else if (lead >= 0xf0 && lead <= 0xf4) { length = 4; codePoint = lead & 0x07u; }
        else return false;

        if (i + length > text.size())
            return false;

        for (size_t k = 1; k < length; ++k)
        {
            const auto next = (unsigned char) text[i + k];

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000)
            || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += length;
    }

    return true;
}

// JUCE's binary XML is a magic number, the text's length and the text (up to
// its first zero byte). JUCE's string and XML code trip on things a damaged
// state can hold: UTF-8 that is broken or overlong, which they read or copy
// past the end of their buffers, and a processing instruction ("<?...?>")
// followed by text inside an element, on which the parser loops for ever.
// Our own states hold none of these (their one processing instruction is the
// declaration at the start), so such states are refused, checked on the raw
// bytes before any JUCE string is made of them.
bool isSafeForXmlParser (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return false;

    const auto claimedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto textLength = juce::jmin (sizeInBytes - 8, claimedLength);

    if (textLength <= 0)
        return false;

    std::string_view text (static_cast<const char*> (data) + 8, (size_t) textLength);
    text = text.substr (0, text.find ('\0'));

    if (! isStrictUtf8 (text))
        return false;

    const auto start = text.find_first_not_of (" \t\r\n");
    auto body = start == std::string_view::npos ? std::string_view() : text.substr (start);

    if (body.substr (0, 2) == "<?")
    {
        const auto end = body.find ("?>", 2);
        body = end == std::string_view::npos ? std::string_view() : body.substr (end + 2);
    }

    return body.find ("<?") == std::string_view::npos;
}

// A decimal number, the whole text and nothing else, independent of the
// host's locale. JUCE's own parser overflows an int on a long exponent.
std::optional<double> parseNumber (const juce::String& text)
{
    auto digits = text.toStdString();

    if (! digits.empty() && digits.front() == '+')
        digits.erase (0, 1);

    double value = 0.0;
    const auto* end = digits.data() + digits.size();
    const auto [last, error] = std::from_chars (digits.data(), end, value);

    if (error != std::errc() || last != end)
        return std::nullopt;

    return value;
}

// Sets each of our parameters found in the saved tree; anything unknown,
// unparsable or out of range is ignored or clamped rather than trusted.
void restoreParameters (juce::AudioProcessorValueTreeState& parameters, const juce::XmlElement& state)
{
    for (const auto* child : state.getChildIterator())
    {
        if (! child->hasTagName ("PARAM"))
            continue;

        auto* parameter = parameters.getParameter (child->getStringAttribute ("id"));
        const auto valueText = child->getStringAttribute ("value").trim();

        if (parameter == nullptr || valueText.isEmpty() || ! valueText.containsOnly ("0123456789.-+eE"))
            continue;

        const auto value = parseNumber (valueText);

        if (! value.has_value() || ! std::isfinite (*value))
            continue;

        // Clamped while still a double: a double past float's range does not
        // convert to float at all.
        const auto& range = parameters.getParameterRange (parameter->getParameterID());
        const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, *value);
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (clamped)));
    }
}
} // namespace

//==============================================================================
void SavedState::write (juce::AudioProcessorValueTreeState& parameters, const juce::String& samplePath,
                        juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    std::unique_ptr<juce::XmlElement> xml (state.createXml());

    if (xml == nullptr)
        return;

    if (samplePath.isNotEmpty())
        xml->setAttribute (samplePathAttribute, samplePath);

    juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

std::optional<juce::String> SavedState::read (juce::AudioProcessorValueTreeState& parameters,
                                              const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return std::nullopt;

    if (! isSafeForXmlParser (data, sizeInBytes))
        return std::nullopt;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType().toString()))
        return std::nullopt;

    restoreParameters (parameters, *xml);

    if (! xml->hasAttribute (samplePathAttribute))
        return std::nullopt;

    return xml->getStringAttribute (samplePathAttribute);
}
