#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// Files whose full names are any bytes: names that are not UTF-8 (which a
// juce::String cannot hold) and paths longer than the system takes in one
// call, made one folder at a time.
namespace vexlo::test
{
// Writes data to the file at the path's bytes, making the folders it lacks.
bool writeFileAt (const std::string& path, const juce::MemoryBlock& data);

// A 16-bit WAV file of the audio.
juce::MemoryBlock wavFileOf (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample = 16);

// Removes the file or folder tree at the path's bytes; true when nothing is
// left there.
bool removeAt (const std::string& path);

// Percent-encoding as a saved state's samplePathBytes holds a path: here
// every byte is encoded, in lower-case hex, which a state may hold as well
// as the plug-in's own choice; decoding takes either and returns "" for text
// that is not percent-encoded.
std::string percentEncodeEveryByte (const std::string& bytes);
std::string percentDecode (const std::string& text);

// The exact bytes of the path a saved state of the plug-in names: its
// samplePathBytes where it has them, otherwise its samplePath's UTF-8.
std::string samplePathBytesIn (const juce::XmlElement& state);

// Sample names a user's files have, as full paths under folder: control
// characters, markup characters, multi-byte UTF-8, a path of 4096 bytes, and
// names that are not UTF-8. plainText: the path is UTF-8 that XML carries as
// it is, so a saved state names it in samplePath alone.
struct SampleName
{
    const char* what;
    std::string path;
    bool utf8, plainText;
};

std::vector<SampleName> sampleNamesUnder (const std::string& folder);

// A path of exactly totalBytes under folder, ending in fileName, through
// nested folders of at most 200 bytes each.
std::string pathOfLength (const std::string& folder, size_t totalBytes, const std::string& fileName);
} // namespace vexlo::test
