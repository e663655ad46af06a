/*
 * Paints components into images and judges them against PNG files kept on disk. The component
 * overload renders and passes the image on to matchesGoldenIn, which either writes it as the
 * golden or loads the golden and compares. compareImages turns the per-pixel thresholds of the
 * tolerance into three masks and reduces these to counts, cluster sizes and bounds. passes then
 * applies the remaining limits, so both calls must get the same tolerance.
 */
#include "SnapshotSupport.h"

#include <cstdlib>
#include <iostream>
#include <tuple>
#include <utility>
#include <vector>

namespace LiravaTest
{

// The old default is read in the initialiser list, before the body replaces it. The weak reference
// turns into null if that look is deleted in the meantime.
ScopedSnapshotLook::ScopedSnapshotLook()
    : look (std::make_unique<Zel::lrva::LiravaLook>()),
      previousDefault (&juce::LookAndFeel::getDefaultLookAndFeel())
{
    juce::LookAndFeel::setDefaultLookAndFeel (look.get());
}

// Delegates first, so the look exists and is the default before the component gets it. The safe
// pointer lets the component be deleted before this object.
ScopedSnapshotLook::ScopedSnapshotLook (juce::Component& c) : ScopedSnapshotLook()
{
    component = &c;
    c.setLookAndFeel (look.get());
}

// Both users of the look let go of it here, because the look member is freed only after this body
// has run; a component or default still pointing at it would be left with a dead look.
ScopedSnapshotLook::~ScopedSnapshotLook()
{
    if (component != nullptr)
        component->setLookAndFeel (nullptr);

    // Back to the look that was the default before (the framework's own when that one has gone).
    juce::LookAndFeel::setDefaultLookAndFeel (previousDefault.get());
}

// The image has the component's size times scale: 120 by 80 at 3.0 gives 360 by 240. The software
// image type makes JUCE's own renderer do the drawing.
juce::Image renderComponent (juce::Component& component, float scale, juce::Colour background)
{
    const auto width = juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale));
    const auto height = juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale));
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    // The flag true makes JUCE ignore the alpha set on this component itself; its children still
    // paint with theirs.
    component.paintEntireComponent (g, true);
    return image;
}

//==============================================================================
bool ImageComparison::passes (const SnapshotTolerance& tolerance) const
{
    // Every limit is inclusive: with the default fraction of 0.005, an image of 86400 pixels may
    // have 432 differing ones. sameSize has to be tested, because a comparison that stopped early
    // has zero in all its counts and would meet the other limits.
    return sameSize && (double) differingPixels <= tolerance.maxDifferingFraction * (double) totalPixels
        && largestCluster <= tolerance.maxClusterPixels
        && largestMeanShift <= tolerance.maxMeanShift
        && largestStrongCluster <= tolerance.maxStrongCluster
        && largestFlatCluster <= tolerance.maxFlatCluster;
}

juce::String ImageComparison::describe() const
{
    // Also the answer when either image is invalid, as with a golden that could not be decoded,
    // since compareImages leaves sameSize false for that too.
    if (! sameSize)
        return "the sizes differ";

    // Right and bottom are exclusive: a single pixel at (3,4) reads (3,4)-(4,5).
    const auto where = [] (juce::Rectangle<int> r)
    {
        return "(" + juce::String (r.getX()) + "," + juce::String (r.getY()) + ")-(" + juce::String (r.getRight()) + ","
             + juce::String (r.getBottom()) + ")";
    };

    // The 100.0 forces floating-point division: 108 of 86400 gives 0.125 %. The lower bound of 1
    // avoids dividing by zero in a comparison that has no pixels.
    auto text = juce::String (differingPixels) + " of " + juce::String (totalPixels) + " pixels ("
              + juce::String (100.0 * differingPixels / juce::jmax (1, totalPixels), 3) + " %) differ, by up to "
              + juce::String (largestChannelDifference) + " of 255; the largest cluster has " + juce::String (largestCluster)
              + " pixels";

    if (largestCluster > 0)
        text << " at " << where (largestClusterBounds);

    text << "; the mean shift of a channel is " << juce::String (largestMeanShift, 2);
    text << "; " << largestStrongCluster << " touching pixels differ strongly";
    if (largestStrongCluster > 0)
        text << " at " << where (largestStrongBounds);
    text << "; " << largestFlatCluster << " touching pixels of flat faces moved";
    if (largestFlatCluster > 0)
        text << " at " << where (largestFlatBounds);
    return text;
}

namespace
{
/** The biggest group of set cells touching one another (8-neighbours) and its bounds. */
std::pair<int, juce::Rectangle<int>> findLargestCluster (const std::vector<bool>& differs, int width, int height)
{
    // A flood fill with its own stack rather than recursion, so a cluster covering the whole image
    // can't exhaust the call stack.
    std::vector<bool> seen (differs.size(), false);
    std::vector<int> pending;
    std::pair<int, juce::Rectangle<int>> largest { 0, {} };

    for (int start = 0; start < (int) differs.size(); ++start)
    {
        if (! differs[(size_t) start] || seen[(size_t) start])
            continue;

        int count = 0, left = width, top = height, right = 0, bottom = 0;
        // Cells are marked when pushed, not when popped; otherwise one reached from two neighbours
        // would be pushed and counted twice.
        seen[(size_t) start] = true;
        pending.push_back (start);

        while (! pending.empty())
        {
            const auto index = pending.back();
            pending.pop_back();
            const auto x = index % width, y = index / width;
            ++count;
            left = juce::jmin (left, x);
            top = juce::jmin (top, y);
            right = juce::jmax (right, x + 1);
            bottom = juce::jmax (bottom, y + 1);

            // The clamps stop the search at the image's edges; without them the last cell of a row
            // would count as touching the first of the next.
            for (int ny = juce::jmax (0, y - 1); ny <= juce::jmin (height - 1, y + 1); ++ny)
                for (int nx = juce::jmax (0, x - 1); nx <= juce::jmin (width - 1, x + 1); ++nx)
                    if (const auto n = (size_t) (ny * width + nx); differs[n] && ! seen[n])
                    {
                        seen[n] = true;
                        pending.push_back ((int) n);
                    }
        }

        // Strictly greater, so among equal clusters the first met in row order is kept.
        if (count > largest.first)
            largest = { count, juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom) };
    }

    return largest;
}
} // namespace

namespace
{
/** The four stored (premultiplied) channels of a pixel: alpha, red, green, blue. */
struct Channels
{
    int v[4];
};

Channels channelsOf (const juce::Image::BitmapData& pixels, int x, int y)
{
    // The cast holds only for ARGB images, which is why compareImages converts both before
    // reading. Reading the stored pixel skips the division by alpha that a juce::Colour would
    // bring.
    const auto p = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
    return { { (int) p.getAlpha(), (int) p.getRed(), (int) p.getGreen(), (int) p.getBlue() } };
}

/** Every pixel's channels, and (where asked) the least and most of each channel over its 3x3
    neighbourhood. */
struct Neighbourhoods
{
    // least and most stay empty unless ranges were asked for, so range() may be called only on an
    // object built with them.
    std::vector<Channels> value, least, most;

    Neighbourhoods (const juce::Image::BitmapData& pixels, int width, int height, bool withRanges)
        : value ((size_t) (width * height))
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                value[(size_t) (y * width + x)] = channelsOf (pixels, x, y);

        if (! withRanges)
            return;
        least.resize (value.size());
        most.resize (value.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // Starts inverted, so the first neighbour replaces both ends. At the image's
                // border the window shrinks instead of reading outside.
                Channels lo { { 255, 255, 255, 255 } }, hi { { 0, 0, 0, 0 } };
                for (int ny = juce::jmax (0, y - 1); ny <= juce::jmin (height - 1, y + 1); ++ny)
                    for (int nx = juce::jmax (0, x - 1); nx <= juce::jmin (width - 1, x + 1); ++nx)
                        for (int c = 0; c < 4; ++c)
                        {
                            lo.v[c] = juce::jmin (lo.v[c], value[(size_t) (ny * width + nx)].v[c]);
                            hi.v[c] = juce::jmax (hi.v[c], value[(size_t) (ny * width + nx)].v[c]);
                        }
                least[(size_t) (y * width + x)] = lo;
                most[(size_t) (y * width + x)] = hi;
            }
    }

    // The widest spread of any one channel, not their sum: a constant alpha, red from 40 to 52 and
    // green from 60 to 65 give 12, which the default flatRange still takes as flat.
    int range (size_t index) const
    {
        int widest = 0;
        for (int k = 0; k < 4; ++k)
            widest = juce::jmax (widest, most[index].v[k] - least[index].v[k]);
        return widest;
    }
};
} // namespace

ImageComparison compareImages (const juce::Image& actual, const juce::Image& expected, const SnapshotTolerance& tolerance)
{
    ImageComparison result;
    result.sameSize = actual.isValid() && expected.isValid()
                   && actual.getWidth() == expected.getWidth() && actual.getHeight() == expected.getHeight();

    if (! result.sameSize)
        return result;

    const auto a = actual.convertedToFormat (juce::Image::ARGB);
    const auto e = expected.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData actualPixels (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData expectedPixels (e, juce::Image::BitmapData::readOnly);
    const auto width = a.getWidth(), height = a.getHeight();
    // Flatness is judged on the expected image alone, so a dot newly drawn on a flat panel still
    // counts as a change of a flat face.
    const Neighbourhoods actualAround (actualPixels, width, height, false), expectedAround (expectedPixels, width, height, true);

    result.totalPixels = width * height;
    result.difference = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Image::BitmapData differencePixels (result.difference, juce::Image::BitmapData::writeOnly);
    double shift[4] = {};
    std::vector<bool> differingMask ((size_t) result.totalPixels, false), strongMask (differingMask), flatMask (differingMask);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Premultiplied values as stored: a translucent pixel counts by what it adds.
            const auto index = (size_t) (y * width + x);
            const auto& p = actualAround.value[index];
            const auto& q = expectedAround.value[index];
            int channel = 0;
            for (int c = 0; c < 4; ++c)
            {
                // The sign matters only for the mean: 100 against an expected 110 is a difference
                // of 10 but a shift of -10, which a pixel moved by +10 elsewhere cancels.
                const auto signedDifference = p.v[c] - q.v[c];
                channel = juce::jmax (channel, std::abs (signedDifference));
                shift[c] += signedDifference;
            }
            result.largestChannelDifference = juce::jmax (result.largestChannelDifference, channel);

            const auto differs = channel > tolerance.maxChannelDifference;
            result.differingPixels += differs ? 1 : 0;
            differingMask[index] = differs;

            strongMask[index] = channel > tolerance.maxStrongDifference;
            // With the defaults, a panel moved by 4 levels stays far below the 32 of the general
            // test but is past the 3 allowed here.
            flatMask[index] = channel > tolerance.maxFlatDifference && expectedAround.range (index) <= tolerance.flatRange;

            const auto expectedColour = juce::Colour (juce::PixelARGB ((juce::uint8) q.v[0], (juce::uint8) q.v[1], (juce::uint8) q.v[2], (juce::uint8) q.v[3]));
            const auto grey = (juce::uint8) (expectedColour.getPerceivedBrightness() * 0.3f * 255.0f);
            // Red wins over blue where both apply. Its level is at least 128, so a difference of
            // 33 is still visible, while 200 shows as 200.
            const auto shown = differs || strongMask[index] ? juce::Colour ((juce::uint8) juce::jmax (128, channel), 0, 0)
                             : flatMask[index]               ? juce::Colour (40, 120, 255)
                                                             : juce::Colour (grey, grey, grey);
            differencePixels.setPixelColour (x, y, shown);
        }
    }

    // The absolute value is taken after summing, so opposite moves cancel. If all of 86400 pixels
    // drop one level in red, the sum is -86400 and the shift is 1.0, just within the default
    // limit.
    for (const auto sum : shift)
        result.largestMeanShift = juce::jmax (result.largestMeanShift, std::abs (sum) / (double) result.totalPixels);

    std::tie (result.largestCluster, result.largestClusterBounds) = findLargestCluster (differingMask, width, height);
    std::tie (result.largestStrongCluster, result.largestStrongBounds) = findLargestCluster (strongMask, width, height);
    std::tie (result.largestFlatCluster, result.largestFlatBounds) = findLargestCluster (flatMask, width, height);

    return result;
}

//==============================================================================
juce::File getGoldensFolder()          { return juce::File (LIRAVA_GOLDENS_DIR); }
juce::File getSnapshotOutputFolder()   { return juce::File (LIRAVA_SNAPSHOT_OUTPUT_DIR); }

bool isRecordingGoldens()
{
    // Anything but 1, surrounding blanks aside, leaves recording off, so a value of 0 or true
    // still compares.
    const auto* value = std::getenv ("LIRAVA_RECORD_GOLDENS");
    return value != nullptr && juce::String (value).trim() == "1";
}

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // A JUCE output stream opens an existing file at its end, so the old image has to go first or
    // the new one would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}
} // namespace

::testing::AssertionResult matchesGoldenIn (const juce::Image& actual, const juce::String& name, const SnapshotTolerance& tolerance,
                                            const juce::File& goldens, const juce::File& output, bool record)
{
    const auto golden = goldens.getChildFile (name + ".png");

    if (record)
    {
        if (! writePng (actual, golden))
            return ::testing::AssertionFailure() << "could not record the golden " << golden.getFullPathName();

        std::cout << "[ recorded ] " << golden.getFullPathName() << " (look at it before committing it)" << std::endl;
        return ::testing::AssertionSuccess();
    }

    const auto actualFile = output.getChildFile (name + ".actual.png");
    const auto differenceFile = output.getChildFile (name + ".diff.png");
    // Removed before the comparison, so that a pass leaves no results of an earlier failure
    // behind.
    actualFile.deleteFile();
    differenceFile.deleteFile();

    if (! golden.existsAsFile())
    {
        writePng (actual, actualFile);
        return ::testing::AssertionFailure() << "no golden " << golden.getFullPathName() << "; the rendering is in "
                                             << actualFile.getFullPathName()
                                             << "; record goldens deliberately with LIRAVA_RECORD_GOLDENS=1";
    }

    const auto expected = juce::ImageFileFormat::loadFrom (golden);
    const auto comparison = compareImages (actual, expected, tolerance);

    if (comparison.passes (tolerance))
        return ::testing::AssertionSuccess();

    writePng (actual, actualFile);

    auto failure = ::testing::AssertionFailure();
    failure << name << " does not match its golden: " << comparison.describe() << " (allowed: "
            << tolerance.maxDifferingFraction * 100.0 << " % of pixels by more than " << tolerance.maxChannelDifference
            << ", clusters of " << tolerance.maxClusterPixels << " touching pixels, a mean shift of " << tolerance.maxMeanShift
            << ", clusters of " << tolerance.maxStrongCluster << " pixels differing by more than " << tolerance.maxStrongDifference
            << ", and clusters of " << tolerance.maxFlatCluster << " pixels of flat faces moved by more than " << tolerance.maxFlatDifference
            << "); actual " << actual.getWidth() << "x" << actual.getHeight() << ", golden " << expected.getWidth() << "x"
            << expected.getHeight() << ". Written to " << output.getFullPathName() << ": " << actualFile.getFileName();

    // No difference image exists when the sizes differ, so the message names the second file only
    // if it was made and written.
    if (comparison.difference.isValid() && writePng (comparison.difference, differenceFile))
        failure << " and " << differenceFile.getFileName();

    return failure;
}

::testing::AssertionResult matchesGolden (const juce::Image& actual, const juce::String& name, const SnapshotTolerance& tolerance)
{
    return matchesGoldenIn (actual, name, tolerance, getGoldensFolder(), getSnapshotOutputFolder(), isRecordingGoldens());
}

::testing::AssertionResult matchesGolden (juce::Component& component, const juce::String& name, float scale,
                                          const SnapshotTolerance& tolerance, juce::Colour background)
{
    return matchesGolden (renderComponent (component, scale, background), name, tolerance);
}

} // namespace LiravaTest
