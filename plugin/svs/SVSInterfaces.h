#pragma once
// The singing-voice host extension: COM-style interfaces exchanged between a
// host and the plug-in beside the ordinary VST3 ones. Layouts and identifiers
// are a binary contract with hosts; never reorder a slot or a field.
#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wshadow"
#endif
#include <pluginterfaces/base/funknown.h>
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/models/TvkNote.h"

// Hosts exchange the core's note record as it stands: its layout, asserted field by field beside
// it in core/models/TvkNote.h, is part of this contract.

namespace SVS
{
using Steinberg::TUID;
using Steinberg::tresult;
using Steinberg::int32;
using Steinberg::int64;
using Steinberg::uint32;

//==============================================================================
// Result codes (the VST3 values of non-COM platforms).
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotInitialized = 5;
constexpr tresult kNoInterface = -1;

static_assert (kResultOk == Steinberg::kResultOk && kResultFalse == Steinberg::kResultFalse
                   && kInvalidArgument == Steinberg::kInvalidArgument
                   && kNotInitialized == Steinberg::kNotInitialized && kNoInterface == Steinberg::kNoInterface,
               "result codes must be the VST3 ones");

//==============================================================================
/** A 16-byte interface identifier, four words stored most significant byte first. */
struct InterfaceId
{
    unsigned char bytes[16];

    constexpr InterfaceId (uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) noexcept
        : bytes { byteOf (w1, 24), byteOf (w1, 16), byteOf (w1, 8), byteOf (w1, 0),
                  byteOf (w2, 24), byteOf (w2, 16), byteOf (w2, 8), byteOf (w2, 0),
                  byteOf (w3, 24), byteOf (w3, 16), byteOf (w3, 8), byteOf (w3, 0),
                  byteOf (w4, 24), byteOf (w4, 16), byteOf (w4, 8), byteOf (w4, 0) }
    {
    }

    /** Compares all 16 bytes; a null identifier matches nothing. */
    bool matches (const char* other) const noexcept
    {
        return other != nullptr && std::memcmp (bytes, other, sizeof (bytes)) == 0;
    }

    const char* tuid() const noexcept { return reinterpret_cast<const char*> (bytes); }

private:
    static constexpr unsigned char byteOf (uint32_t word, int shift) noexcept
    {
        return static_cast<unsigned char> ((word >> shift) & 0xffu);
    }
};

constexpr InterfaceId funknownIid { 0x00000000, 0x00000000, 0xC0000000, 0x00000046 };

//==============================================================================
/** UTF-8 text that the caller creates and the callee fills. */
class IU8String : public Steinberg::FUnknown
{
public:
    virtual int64 PLUGIN_API getLength() = 0;
    virtual tresult PLUGIN_API copyTo (char* buffer, int64 size) = 0;
    virtual tresult PLUGIN_API assign (const char* text, int64 size) = 0;

    static constexpr InterfaceId iid { 0x5BA61C3A, 0x00BB4FB9, 0xBA933467, 0x2040B653 };
};

//==============================================================================
/** The host's note record (152 bytes): two host values and the note. */
struct Note
{
    int64_t hostData0;
    int64_t hostData1;
    TvkNote note;
};

static_assert (sizeof (Note) == 152, "SVS::Note layout");
static_assert (alignof (Note) == 8, "SVS::Note alignment");
static_assert (offsetof (Note, hostData0) == 0, "SVS::Note layout");
static_assert (offsetof (Note, hostData1) == 8, "SVS::Note layout");
static_assert (offsetof (Note, note) == 16, "SVS::Note layout");

/** A growable list of host notes that the plug-in creates and the host fills. */
class INoteList : public Steinberg::FUnknown
{
public:
    virtual int32 PLUGIN_API getNoteCount() = 0;
    virtual int32 PLUGIN_API countNotes() = 0;
    virtual tresult PLUGIN_API getNote (int32 index, Note* out) = 0;
    virtual tresult PLUGIN_API copyNote (int32 index, Note* out) = 0;
    virtual tresult PLUGIN_API addNote (const Note* note) = 0;

    static constexpr InterfaceId iid { 0xB14603BD, 0xE2734A12, 0x86A86E09, 0x7ADDBDAC };
};

//==============================================================================
// Host side.

/** The object the host hands to IPlugin::setHostContext; it has no identifier of its own. */
class IHostContext : public Steinberg::FUnknown
{
public:
    virtual tresult PLUGIN_API getName (IU8String* name) = 0;
};

class IHostInfo : public Steinberg::FUnknown
{
public:
    virtual tresult PLUGIN_API getName (IU8String* name) = 0;
    virtual tresult PLUGIN_API getVersion (IU8String* version) = 0;
    virtual tresult PLUGIN_API getExtraText (IU8String* text) = 0;

    static constexpr InterfaceId iid { 0xD942C227, 0x24804C2F, 0xA6224F90, 0xBBF7FB1F };
};

class ISequenceInfo : public Steinberg::FUnknown
{
public:
    virtual tresult PLUGIN_API getName (IU8String* name) = 0;
    virtual tresult PLUGIN_API getExtraText (IU8String* text) = 0;

    static constexpr InterfaceId iid { 0x9A4A7F18, 0x99C3467E, 0xAF22429D, 0xA736365E };
};

class ISequenceStorage : public Steinberg::FUnknown
{
public:
    virtual tresult PLUGIN_API getNotes (INoteList* notes) = 0;

    static constexpr InterfaceId iid { 0x5E34C75D, 0x20C7431E, 0x8C21F832, 0x8A59AA40 };
};

//==============================================================================
// Plug-in side.

class IPlugin : public Steinberg::FUnknown
{
public:
    virtual tresult PLUGIN_API setHostContext (IHostContext* context) = 0;
    virtual tresult PLUGIN_API activate() = 0;
    virtual int32 PLUGIN_API isActive() = 0;
    virtual tresult PLUGIN_API deactivate() = 0;

    static constexpr InterfaceId iid { 0x672AD737, 0x6C794582, 0x99F17045, 0xCAD4ABA4 };
};

class IMessageEndpoint : public Steinberg::FUnknown
{
public:
    virtual tresult PLUGIN_API receiveMessage (IU8String* message) = 0;

    static constexpr InterfaceId iid { 0x5F8BAE4E, 0x79054D7E, 0x91979B65, 0xDCF35945 };
};

class IHostContextChangeListener : public Steinberg::FUnknown
{
public:
    virtual tresult PLUGIN_API onHostContextChanged() = 0;

    static constexpr InterfaceId iid { 0xFFA159AA, 0x5BE94FEB, 0x98DFFEA8, 0xF625FB55 };
};

class ISynthesizer : public Steinberg::FUnknown
{
public:
    virtual tresult PLUGIN_API confirmSynthesizer() = 0;

    static constexpr InterfaceId iid { 0x64D68AE0, 0xFA8E4568, 0xB7606367, 0x54BFCC44 };
};

class ISequenceStorageChangeListener : public Steinberg::FUnknown
{
public:
    virtual tresult PLUGIN_API onSequenceStorageChanged() = 0;

    static constexpr InterfaceId iid { 0x91A2711B, 0x0F26461E, 0xB882D4BB, 0x94BC1F1E };
};

} // namespace SVS
