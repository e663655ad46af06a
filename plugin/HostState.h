#pragma once
#include <juce_core/juce_core.h>

namespace Zel::lrva::HostState
{

inline constexpr const char* parametersMember = "PARAMETERS";
inline constexpr const char* editorStateMember = "EDITOR_STATE";
inline constexpr const char* voicebankStateMember = "VOICEBANK_LOADING_SERVICE_STATE";

/** The block in JUCE's memory-block text form: the size, a ".", then six bits per character. */
juce::String encodeBlock (const juce::MemoryBlock& block);

/** Reads a block text. Returns false, leaving dest empty, for a text without "." or whose size field is
    not a plain non-negative decimal, or states more bytes than its characters carry, so that damaged
    input never leads to an allocation it cannot fill. Characters outside the alphabet are skipped;
    characters beyond the stated size are ignored. */
bool decodeBlock (const juce::String& text, juce::MemoryBlock& dest);

/** The five-line JSON text of the three blocks, in the member order hosts get. */
juce::String createText (const juce::MemoryBlock& parameters, const juce::MemoryBlock& editorState,
                         const juce::MemoryBlock& voicebankState);

/** Parses host-state bytes. Returns false when they are not JSON, or are refused unparsed (longer than
    the document limit, not UTF-8, nested too deep; the reason goes to the log); `parsed` then stays void. */
bool parse (const void* data, int sizeInBytes, juce::var& parsed);

/** A member's text: empty when missing or when the parsed value is not an object. */
juce::String getMemberText (const juce::var& parsed, const char* member);

} // namespace Zel::lrva::HostState
