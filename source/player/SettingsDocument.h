#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

// The text of the player's settings file: a PROPERTIES element holding one
// VALUE element per setting, with its name and either a `val` attribute or
// one child element (the audio setup). Read by expat, never by JUCE's XML
// parser, and written by JUCE's XML writer, in the layout that JUCE's
// PropertiesFile has always read and written.
namespace SettingsDocument
{
using Values = std::vector<std::pair<juce::String, juce::String>>;

struct Reading
{
    // Every setting that was whole before the text went wrong, in order;
    // less a value starting with '<' that is not one well-formed element.
    Values values;

    // Empty when the whole text read; else what was wrong and where, for
    // a person: "no element found at line 1".
    juce::String problem;
};

// Bigger than any settings file the player writes by far; a larger one is
// damaged.
constexpr size_t maxBytes = 8 * 1024 * 1024;

Reading read (const char* text, size_t size);
std::string write (const Values& values);

// One element and its children (their attributes; text between tags is
// dropped) from text that is exactly one well-formed element, read by
// expat; nullptr for anything else. A value that holds
// XML is read with this, so JUCE's parser never sees text of unknown origin.
std::unique_ptr<juce::XmlElement> parseElement (const juce::String& text);
} // namespace SettingsDocument
