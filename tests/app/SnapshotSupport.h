#pragma once
// Golden-image snapshots for the GUI tests.
//
// A test paints a component headless into an image (renderComponent, at any scale) and compares
// it with tests/app/goldens/<name>.png (matchesGolden). Two pixels differ when any channel
// (alpha or a colour) differs by more than maxChannelDifference. The comparison fails when the
// sizes differ, or when any of these holds:
// - more than maxDifferingFraction of the pixels differ;
// - a cluster of touching differing pixels (8-neighbours) is bigger than maxClusterPixels: a
//   missing label, icon or stroke leaves a solid patch however large the image is, while another
//   rasteriser's edge smoothing leaves single pixels along edges;
// - the mean signed difference of a channel over the whole image exceeds maxMeanShift, so that a
//   recolour too faint for the per-pixel test (a face a few levels greyer) still fails.
// These see what is large or moved; small things a user still sees (a decimal point, a
// colon, one digit for another, a faint separator, a widget 20 levels lighter) slip under them,
// so two more checks look at small places:
// - strong pixels: more than maxStrongCluster touching pixels that differ by more than
//   maxStrongDifference fail. Edges smoothed otherwise and text placed up to 1/8 pixel apart
//   move a pixel by at most about 40 levels, and such pixels lie apart; a dot, a stroke or a digit
//   drawn or left out moves two or more touching pixels further than that;
// - flat faces: where the expected image's 3x3 neighbourhood spans at most flatRange levels
//   (a panel, a separator, a knob's face, a dark dot) no rasteriser varies by more than a level or two;
//   more than maxFlatCluster touching pixels of flat faces that moved by more than
//   maxFlatDifference fail (a recolour, a faint line or dot gone).
// A failure writes <name>.actual.png and <name>.diff.png (differing pixels red, moved flat faces
// blue, over a dimmed copy of the golden) into build/tests/snapshots/ and names both, and where
// the worst spot is, in its message.
//
// Goldens are recorded only on purpose: LIRAVA_RECORD_GOLDENS=1 writes every compared image as
// its golden (narrow it with --gtest_filter) and passes; look at each before committing it.
//
// Text must come from the embedded fonts, never the machine's: keep a ScopedSnapshotLook alive
// while building and painting, which installs the editor's look as the default look and on the
// component. Glyphs are then the embedded fonts' unhinted outlines filled by JUCE's own renderer,
// so they come out the same on every machine; the default tolerances leave room for edge
// smoothing and the PNG round trip of translucent pixels, not for moved or recoloured content.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/kit/LiravaLook.h"

#include <memory>

namespace LiravaTest
{

struct SnapshotTolerance
{
    int maxChannelDifference = 32;        ///< of 255, per channel (premultiplied ARGB)
    double maxDifferingFraction = 0.005;  ///< of all pixels
    double maxMeanShift = 1.0;            ///< of 255: the mean signed difference of any channel
    int maxClusterPixels = 6;             ///< the most differing pixels that may touch one another (8-neighbours)
    int maxStrongDifference = 48;         ///< of 255: a pixel differs strongly past this, in any channel
    int maxStrongCluster = 1;             ///< the most strongly differing pixels that may touch one another
    int flatRange = 12;                   ///< of 255: a neighbourhood spanning at most this is a flat face
    int maxFlatDifference = 3;            ///< of 255: how far a channel of a flat face may move
    int maxFlatCluster = 6;               ///< the most touching pixels of flat faces that moved further
};

/** The editor's look as the process default and on the given component, for one test. */
class ScopedSnapshotLook
{
public:
    ScopedSnapshotLook();
    explicit ScopedSnapshotLook (juce::Component& component);
    ~ScopedSnapshotLook();

    Zel::lrva::LiravaLook& get() noexcept { return *look; }

private:
    std::unique_ptr<Zel::lrva::LiravaLook> look;
    juce::WeakReference<juce::LookAndFeel> previousDefault;
    juce::Component::SafePointer<juce::Component> component;
};

/** Paints the component and its children into a new ARGB image of its size times scale, over the
    background (transparent by default). */
juce::Image renderComponent (juce::Component& component, float scale = 1.0f,
                             juce::Colour background = juce::Colours::transparentBlack);

struct ImageComparison
{
    bool sameSize = false;
    int differingPixels = 0;
    int totalPixels = 0;
    int largestChannelDifference = 0;
    double largestMeanShift = 0.0; ///< the channel whose values moved most in one direction, on average
    int largestCluster = 0;                 ///< pixels in the biggest group of touching differing pixels
    juce::Rectangle<int> largestClusterBounds;
    int largestStrongCluster = 0;           ///< touching pixels past maxStrongDifference
    juce::Rectangle<int> largestStrongBounds;
    int largestFlatCluster = 0;             ///< touching pixels of flat faces that moved
    juce::Rectangle<int> largestFlatBounds;
    juce::Image difference; ///< differing pixels red over a dimmed copy of the expected image

    bool passes (const SnapshotTolerance& tolerance) const;
    juce::String describe() const;
};

ImageComparison compareImages (const juce::Image& actual, const juce::Image& expected, const SnapshotTolerance& tolerance);

juce::File getGoldensFolder();
juce::File getSnapshotOutputFolder();
bool isRecordingGoldens();

/** Compares with the golden <name>.png (or records it, see above). */
::testing::AssertionResult matchesGolden (const juce::Image& actual, const juce::String& name,
                                          const SnapshotTolerance& tolerance = {});

/** Renders the component at the scale over the background and compares it with the golden
    <name>.png. An opaque background (the editor's, say) makes goldens of translucent widgets
    easy to review by eye. */
::testing::AssertionResult matchesGolden (juce::Component& component, const juce::String& name, float scale = 1.0f,
                                          const SnapshotTolerance& tolerance = {},
                                          juce::Colour background = juce::Colours::transparentBlack);

/** The same against given folders and recording switch (the harness's own tests). */
::testing::AssertionResult matchesGoldenIn (const juce::Image& actual, const juce::String& name, const SnapshotTolerance& tolerance,
                                            const juce::File& goldens, const juce::File& output, bool record);

} // namespace LiravaTest
