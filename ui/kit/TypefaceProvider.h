#pragma once
// The editor's typefaces, each made from its embedded font when first asked for, and freed when
// the last editor closes.
#include <juce_graphics/juce_graphics.h>
#include <map>

namespace Zel::lrva
{

/** Font kinds; the values are the keys of the typeface map. */
enum FontKind : int
{
    robotoMedium = 0,   ///< RobotoMedium_ttf: the look's default sans-serif, the font of almost every control
    robotoRegular = 1,  ///< RobotoRegular_ttf
    robotoSemiBold = 2, ///< RobotoSemiBold_ttf
    mPlus1pRegular = 3  ///< MPLUS1pRegular_ttf: Japanese characters, the settings window's text editor
};

/** Process-wide: created on first use (double-checked under a recursive lock), deleted when the
    last Use goes or with the other deleted-at-shutdown objects. Typefaces handed out stay valid
    after it is gone. An embedded kind's font is decoded the first time its typeface is asked for:
    the Japanese face, a megabyte and a half, only where a text editor needs it. */
class TypefaceProvider : public juce::DeletedAtShutdown
{
public:
    TypefaceProvider();
    ~TypefaceProvider() override;

    /** Held by every editor, message thread only. While any is held the provider stays; when the
        last goes, the provider is deleted and JUCE's cached faces and glyphs are dropped, so no
        decoded font stays behind a closed editor. A font asked for while none is held makes a
        provider again, which lives until the next last Use goes. */
    class Use
    {
    public:
        Use();
        ~Use();

        /** How many uses are held now. */
        static int getCount();

        JUCE_DECLARE_NON_COPYABLE (Use)
    };

    /** The typeface stored for kind, made now for an embedded kind not yet made; for any other
        kind with no entry, a default juce::Font's typeface (the map is not changed). May be null
        for an embedded font that could not be made into a typeface. */
    juce::Typeface::Ptr getTypeface (int kind) const;

    /** makeFont's font of kind at pointHeight (Fonts.h), kept for the next call with the same
        two: the look hands out the same few fonts on every paint. Kept until the kind's typeface
        is replaced, or while at most a few dozen others are kept; goes with the provider, so no
        kept font holds a typeface past the last editor. */
    juce::Font getFont (int kind, float pointHeight);

    /** Whether kind has an entry yet (an embedded kind gets one when first asked for). */
    bool hasTypeface (int kind) const;

    /** Makes the named embedded font into a typeface under kind, replacing any earlier entry; a
        missing resource stores a default juce::Font's typeface. */
    void loadTypeface (int kind, const char* resourceName);

    /** JUCE 7 font height per point (em) for the kind's typeface, read from its font file; for a
        kind without a file of its own, JUCE's own factor for the typeface. See Fonts.h. */
    float getHeightPerPoint (int kind) const;

    /** The kind whose typeface this is, or -1. */
    int findKind (const juce::Typeface* typeface) const;

    JUCE_DECLARE_SINGLETON (TypefaceProvider, false)

private:
    /** Makes an embedded kind's entry if it has none yet; false for a kind without a font of its own. */
    bool ensureEmbedded (int kind) const;

    // Filled as kinds are first asked for, from any thread.
    juce::CriticalSection lock;
    std::map<int, juce::Typeface::Ptr> typefaces;
    std::map<int, float> heightsPerPoint;
    // By kind and the point height's bits (one key per value, NaN included).
    std::map<std::pair<int, juce::uint32>, juce::Font> fonts;

    JUCE_DECLARE_NON_COPYABLE (TypefaceProvider)
};

} // namespace Zel::lrva
