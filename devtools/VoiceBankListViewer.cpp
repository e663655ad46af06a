/*
 * Turns the scanned catalogue into a grid of clickable tiles. A rebuild makes one tile per style
 * and notes the key of its picture file in a second list of the same order, so an index means the
 * same style in both. Pictures come back from the loader later, by key, and go to the tiles that
 * share that key. The tiles' mouse events arrive here, where they set the name label or tell the
 * listeners of a choice.
 */
#include "devtools/VoiceBankListViewer.h"

#include "voicebank/PictureFiles.h"

#include <cmath>
#include <utility>

namespace Zel::VoiceBank
{
namespace
{
constexpr int browserColumns = 4, browserMargin = 4, browserTileSize = 64;

// Rounds up so that a part-filled last row counts: 9 tiles in 4 columns give ceil(2.25) = 3. No
// tiles, or a column count of zero or less, give 0 rows.
int rowsFor (int count, int columns)
{
    return columns > 0 ? (int) std::ceil ((float) count / (float) columns) : 0;
}
} // namespace

//==============================================================================
SingerStyleIcon::SingerStyleIcon (const SingerStyleInfo& style, juce::Image image)
    : singerStyle (style), icon (std::move (image))
{
}

void SingerStyleIcon::setIcon (const juce::Image& image)
{
    icon = image;
    repaint();
}

void SingerStyleIcon::resized()
{
    // One pixel is left free on each side for the hover frame, whose 2-pixel stroke is centred on
    // this square's edge: a 64-pixel tile gets a 62-pixel square at (1, 1).
    const int side = juce::jmin (getWidth(), getHeight()) - 2;
    iconArea = { (getWidth() - side) / 2, (getHeight() - side) / 2, side, side };
    repaint();
}

void SingerStyleIcon::paint (juce::Graphics& g)
{
    if (icon.isValid() && icon.getWidth() >= 1 && icon.getHeight() >= 1)
    {
        const auto area = iconArea.toFloat();
        // The smaller ratio fits the whole image without distorting it, and the rest is split
        // evenly. A 124 x 62 image in the 62-pixel square at (1, 1) gets scale 0.5, is drawn 62 x
        // 31, and starts at (1, 16.5).
        const float scale = juce::jmin (area.getWidth() / (float) icon.getWidth(), area.getHeight() / (float) icon.getHeight());
        const float dx = (area.getWidth() - (float) icon.getWidth() * scale) * 0.5f + area.getX();
        const float dy = (area.getHeight() - (float) icon.getHeight() * scale) * 0.5f + area.getY();
        g.drawImageTransformed (icon, juce::AffineTransform (scale, 0.0f, dx, 0.0f, scale, dy));
    }

    // What JUCE has seen: isMouseOver asks the X server, from a paint (see RotaryKnobBase::paint).
    if (isMouseOverOrDragging (false) && showsHoverFrame)
    {
        g.setColour (juce::Colours::yellow);
        g.drawRoundedRectangle (iconArea.toFloat(), 12.0f, 2.0f);
    }
}

//==============================================================================
void TiledList::resized()
{
    juce::Grid grid;
    using Track = juce::Grid::TrackInfo;
    for (int i = 0; i < columns; ++i)
        grid.templateColumns.add (Track (juce::Grid::Fr (1)));
    for (int i = 0; i < rowsFor (tiles.size(), columns); ++i)
        grid.templateRows.add (Track (juce::Grid::Fr (1)));
    for (auto* tile : tiles)
        grid.items.add (juce::GridItem (*tile));

    const auto area = getLocalBounds().reduced (margin);
    grid.performLayout (juce::Rectangle<int> (area.getX(), area.getY(), juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight())));

    // A square of tileSize centred in each cell, whatever the cell's shape.
    for (auto* tile : tiles)
    {
        // The grid has just given the tile its whole cell as bounds, so they are read here as the
        // cell before being overwritten.
        const auto cell = tile->getBounds();
        tile->setBounds (cell.getX() + (cell.getWidth() - tileSize) / 2, cell.getY() + (cell.getHeight() - tileSize) / 2, tileSize, tileSize);
    }
}

//==============================================================================
VoiceBankListViewer::VoiceBankListViewer (LoadingProcessor& p)
    : processor (p)
{
    group = std::make_unique<juce::GroupComponent> (juce::String(), "VoiceBank List");
    addAndMakeVisible (*group);

    viewport = std::make_unique<juce::Viewport>();
    addAndMakeVisible (*viewport);

    nameLabel = std::make_unique<juce::Label>();
    nameLabel->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    nameLabel->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (*nameLabel);

    tiledList = std::make_unique<TiledList>();
    // The false leaves ownership with tiledList, which is why the destructor detaches the list
    // before deleting it.
    viewport->setViewedComponent (tiledList.get(), false);

    pictureLoader = std::make_unique<PictureLoader> ("Loading Browser Pictures");

    rebuildTiles();
}

VoiceBankListViewer::~VoiceBankListViewer()
{
    pictureLoader.reset(); // drops what is still to come before the tiles go
    viewport->setViewedComponent (nullptr, false);
    tiledList.reset();
}

void VoiceBankListViewer::rebuildTiles()
{
    tiledList->tiles.clear();
    tileKeys.clear();
    // A new catalogue may need the same size as the old one, and setBounds calls resized only on a
    // change of size. Going through zero makes layOutTiles place the new tiles in that case too.
    tiledList->setSize (0, 0);

    std::vector<SingerStyleInfo> styles;
    {
        // The styles are copied so that the keys, which depend on each file's size and time, are
        // worked out with the lock released.
        const std::lock_guard<std::mutex> lock (processor.storeMutex);
        for (const auto& voiceBank : processor.scanResults->voiceBanks)
            for (const auto& style : voiceBank.singerStyles)
                styles.push_back (style);
    }

    // Only the pictures this catalogue uses stay held; the rest are asked for below.
    std::map<juce::int64, juce::Image> kept;
    std::vector<std::pair<juce::int64, juce::File>> toAsk;
    for (const auto& style : styles)
    {
        std::optional<juce::int64> key;
        juce::Image image;
        if (style.imageFile.getFullPathName().isNotEmpty())
        {
            key = PictureFiles::cacheKey (style.imageFile);
            // Styles that share a file share one entry, so the file is asked for once. A key held
            // with a null image is still being read: it is carried over without a new request, and
            // the earlier answer finds the new tiles by key.
            if (kept.count (*key) == 0)
            {
                const auto held = pictures.find (*key);
                if (held == pictures.end())
                    toAsk.emplace_back (*key, style.imageFile);
                kept.emplace (*key, held != pictures.end() ? held->second : juce::Image());
            }
            image = kept[*key];
        }

        auto* tile = tiledList->tiles.add (new SingerStyleIcon (style, image));
        // Pushed for a style without a file as well, to keep the keys in step with the tiles.
        tileKeys.push_back (key);
        tile->addMouseListener (this, false);
        tiledList->addAndMakeVisible (tile);
    }
    // Must come before the requests, since pictureArrived ignores a key that is not in this map.
    pictures = std::move (kept);

    layOutTiles();

    // A picture the decoder still holds is answered within the call, so every tile exists first.
    for (const auto& [key, file] : toAsk)
        pictureLoader->request (file, [this, key = key] (const juce::Image& image) { pictureArrived (key, image); });
}

void VoiceBankListViewer::pictureArrived (juce::int64 key, const juce::Image& image)
{
    const auto held = pictures.find (key);
    if (held == pictures.end() || held->second.isValid())
        return; // no tile uses it any more, or an earlier answer already came

    if (! image.isValid())
    {
        pictures.erase (held); // the tile stays empty; the next rescan tries the file again
        return;
    }

    held->second = image;
    // Goes through all tiles because several may show the same file; an empty key never equals a
    // real one.
    for (size_t i = 0; i < tileKeys.size(); ++i)
        if (tileKeys[i] == key)
            if (auto* tile = dynamic_cast<SingerStyleIcon*> (tiledList->tiles[(int) i]))
                tile->setIcon (image);
}

void VoiceBankListViewer::layOutTiles()
{
    // Set first, as the height below is worked out from these values.
    tiledList->columns = browserColumns;
    tiledList->margin = browserMargin;
    tiledList->tileSize = browserTileSize;

    const int width = viewport->getWidth() - viewport->getScrollBarThickness();
    // Two rows give 2 * (64 + 8) = 144 pixels. TiledList takes its margin off the outer edge once,
    // leaving 136, so each 68-pixel row has 2 pixels above and below its tile.
    const int height = rowsFor (tiledList->tiles.size(), tiledList->columns) * (tiledList->tileSize + 2 * tiledList->margin);
    // The position is kept so that a resize does not scroll the list back to the top.
    tiledList->setBounds (tiledList->getX(), tiledList->getY(), juce::jmax (0, width), height);
}

void VoiceBankListViewer::resized()
{
    group->setBounds (getLocalBounds());

    const auto frame = group->getBounds();
    const juce::Rectangle<int> inner (frame.getX() + 8, frame.getY() + 16, juce::jmax (0, frame.getWidth() - 16),
                                      juce::jmax (0, frame.getHeight() - 32));
    // An inner height of 268 gives the list 227 pixels and the label the remaining 41, with a font
    // 26.65 high.
    const int listHeight = juce::jmin (inner.getHeight(), (int) ((float) inner.getHeight() * 0.85f));
    viewport->setBounds (inner.withHeight (listHeight));
    nameLabel->setBounds (inner.withTrimmedTop (listHeight));

    const float fontHeight = (float) nameLabel->getHeight() * 0.65f;
    if (nameLabel->getFont().getHeight() != fontHeight)
        nameLabel->setFont (nameLabel->getFont().withHeight (fontHeight));

    // Comes after the viewport has its new bounds, from which the list takes its width.
    layOutTiles();
}

void VoiceBankListViewer::mouseEnter (const juce::MouseEvent& e)
{
    if (auto* tile = dynamic_cast<SingerStyleIcon*> (e.eventComponent))
        nameLabel->setText (tile->getSingerStyle().name, juce::sendNotification);
}

void VoiceBankListViewer::mouseExit (const juce::MouseEvent& e)
{
    if (dynamic_cast<SingerStyleIcon*> (e.eventComponent) != nullptr)
        nameLabel->setText ({}, juce::sendNotification);
}

void VoiceBankListViewer::mouseDown (const juce::MouseEvent& e)
{
    if (auto* tile = dynamic_cast<SingerStyleIcon*> (e.eventComponent))
    {
        // A copy, because a listener that rebuilds the tiles deletes this one while its strings
        // are still in use.
        const auto style = tile->getSingerStyle();
        listeners.call ([&style] (Listener& l) { l.singerStyleChosen (style.voiceBankGuid, style.guid); });
    }
}
} // namespace Zel::VoiceBank
