// Replacing a file so that readers only ever find the old file or the whole new one: patches and the
// shared settings file, which a crash, a full disk or a second process saving at the same moment
// must never leave half-written.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace mirva
{
// The longest file name, in bytes of UTF-8, that every file system this runs on takes (255 bytes;
// Windows and HFS+ count 255 UTF-16 units, never more than the UTF-8 bytes).
constexpr std::size_t kMaxFileNameBytes = 255;

// Writes `size` bytes to a new temporary file next to `target` (hidden, named after the target, this
// process and a counter, so no two writers ever share one), makes it durable, and renames it over
// `target`. False when any step failed; then the temporary file is gone and `target` is as it was.
// The folder must exist.
bool replaceFile(const juce::File& target, const void* data, std::size_t size);

// Creates `folder` with its parents; true when it exists afterwards. The framework's createDirectory
// fails when another process creates one of the folders between its check and its mkdir, which two
// plug-ins saving for the first time at once do.
bool makeFolder(const juce::File& folder);

// The same for text written by an output stream (an XmlElement::writeTo, say).
bool replaceFile(const juce::File& target, const juce::MemoryOutputStream& bytes);

// The points of a replaceFile at which a process may die. For tests that kill a writer on purpose:
// when set, onReplaceStage is called at each point with the temporary file's path.
enum class ReplaceStage
{
    created,     // the temporary file exists, empty
    halfWritten, // half of the bytes are in it
    written,     // all bytes are in it and on disk, not yet renamed
    renamed      // it has replaced the target
};
extern void (*onReplaceStage)(ReplaceStage, const char* temporaryPath);
} // namespace mirva
