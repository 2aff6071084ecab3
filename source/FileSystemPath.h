#pragma once

// A file's full path as the file system spells it. On Linux a name is bytes,
// which need not be UTF-8 (a Latin-1 name from an old sample CD or a zip made
// on Windows); a juce::String holds only UTF-8 and re-encodes other bytes into
// other characters, so it would name another file. The bytes are kept here,
// beside a readable text for people, and ReachableFile reaches the file they
// name through JUCE's File all the same.

#include <juce_core/juce_core.h>

#include <string>

class FileSystemPath
{
public:
    FileSystemPath() = default;

    // The path of these exact bytes.
    static FileSystemPath fromBytes (std::string bytes);

    // The path a JUCE string names: its UTF-8.
    static FileSystemPath fromText (const juce::String& text);

    const std::string& getBytes() const { return bytes; }
    bool isEmpty() const { return bytes.empty(); }

    // Whether the bytes are UTF-8, so that a juce::String holds them exactly.
    bool isUtf8() const;

    // The path for people: the text itself when it is UTF-8, otherwise with
    // each byte that is not part of a UTF-8 character shown as U+FFFD.
    juce::String getReadableText() const;

    bool operator== (const FileSystemPath& other) const { return bytes == other.bytes; }
    bool operator!= (const FileSystemPath& other) const { return bytes != other.bytes; }

private:
    explicit FileSystemPath (std::string b) : bytes (std::move (b)) {}

    std::string bytes;
};

// A juce::File that reaches the file a path names while this lives. A path a
// juce::String cannot hold (not UTF-8), or one too long for the system to take
// in one call, is opened here folder by folder, without reading anything, and
// reached through the link the system keeps to what it opened
// (/proc/self/fd). Other paths are handed over as they are.
class ReachableFile
{
public:
    explicit ReachableFile (const FileSystemPath& path);
    ~ReachableFile();

    // The file to open; an empty File when the path cannot be reached.
    const juce::File& getFile() const { return file; }

    // The path to remember for the file: JUCE's own spelling of a path
    // handed over as it is, otherwise the bytes given.
    const FileSystemPath& getPath() const { return path; }

private:
    int descriptor = -1;
    juce::File file;
    FileSystemPath path;

    JUCE_DECLARE_NON_COPYABLE (ReachableFile)
};
