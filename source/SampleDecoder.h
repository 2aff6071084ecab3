#pragma once

// Opening a sample file into audio the sampler can trust. Only regular files
// (after following links) are opened. A file's header is not trusted: the
// reader's length is cut to the frames its data really holds, headers that
// JUCE's WAV and AIFF readers mishandle are refused, so is a file that would
// decode to more than maxSampleBytes, and damaged floating-point samples
// (NaNs, infinities, absurd values) are repaired once decoded. The
// processor's loadFile installs what createSound returns.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace SampleDecoder
{
// The most a decoded sample may take: 2 GiB of float audio, which is over
// 90 minutes of stereo at 48 kHz, more than any instrument's sample, and
// what one load can cost however its file is crafted. A file that would
// decode to more (its WAV or AIFF data, or the length a compressed stream
// claims) is unreadable.
constexpr juce::int64 maxSampleBytes = (juce::int64) 2 << 30;

// Registers the formats a sample is read from: JUCE's basic formats (WAV,
// AIFF, FLAC, Ogg Vorbis), and MP3 through libmpg123.
void registerFormats (juce::AudioFormatManager& formats);

// A reader of the file whose lengthInSamples is no more than the file can
// deliver; nullptr when no format reads it or it holds no usable audio. The
// formats tried are those whose extension the file's name has, or the name
// given (a file reached through a descriptor has none of its own).
std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                     const juce::String& name = {});

// The whole file as a sampler sound named "Sample" on all 128 notes, with
// rootNote playing it at its own pitch and its damaged samples repaired;
// nullptr when the file cannot be read or holds no more than the sound's own
// padding. Its envelope is the framework's creation default. name: as for
// openReader.
std::unique_ptr<juce::SamplerSound> createSound (juce::AudioFormatManager& formats, const juce::File& file,
                                                 int rootNote, const juce::String& name = {});
} // namespace SampleDecoder
