#include "engine/Sequence.h"

namespace Zel::lrva
{

Sequence& Sequence::operator= (const Sequence& other)
{
    if (this == &other)
        return *this;

    kind = other.kind;
    filePath = other.filePath;
    fileName = other.fileName;
    trackNumber = other.trackNumber;
    notes = other.notes;

    // JUCE's block copy hands memcpy a null pointer for an empty block; skip that case.
    if (other.extraData.isEmpty())
        extraData.reset();
    else
        extraData = other.extraData;

    return *this;
}

} // namespace Zel::lrva
