#pragma once
// The editor's typefaces, made once from the embedded fonts.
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

/** Process-wide: created on first use (double-checked under a recursive lock), deleted with the
    other deleted-at-shutdown objects. Typefaces handed out stay valid after it is gone. */
class TypefaceProvider : public juce::DeletedAtShutdown
{
public:
    TypefaceProvider();
    ~TypefaceProvider() override;

    /** The typeface stored for kind; for a kind with no entry, a default juce::Font's typeface (the map
        is not changed). May be null for an embedded font that could not be made into a typeface. */
    juce::Typeface::Ptr getTypeface (int kind) const;

    /** Makes the named embedded font into a typeface under kind, replacing any earlier entry; a
        missing resource stores a default juce::Font's typeface. Used by the constructor. */
    void loadTypeface (int kind, const char* resourceName);

    /** JUCE 7 font height per point (em) for the kind's typeface, read from its font file; for a
        kind without a file of its own, JUCE's own factor for the typeface. See Fonts.h. */
    float getHeightPerPoint (int kind) const;

    /** The kind whose typeface this is, or -1. */
    int findKind (const juce::Typeface* typeface) const;

    JUCE_DECLARE_SINGLETON (TypefaceProvider, false)

private:
    std::map<int, juce::Typeface::Ptr> typefaces;
    std::map<int, float> heightsPerPoint;

    JUCE_DECLARE_NON_COPYABLE (TypefaceProvider)
};

} // namespace Zel::lrva
