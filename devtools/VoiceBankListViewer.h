#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "voicebank/LoadingProcessor.h"
#include "voicebank/PictureLoader.h"
#include "voicebank/SingerStyleInfo.h"

namespace Zel::VoiceBank
{
/** One tile of the browser: a singer style's image, with a yellow frame while the mouse is over it. */
class SingerStyleIcon : public juce::Component
{
public:
    SingerStyleIcon (const SingerStyleInfo& style, juce::Image image);

    /** Shows the image, repainting this tile only. */
    void setIcon (const juce::Image& image);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

    const SingerStyleInfo& getSingerStyle() const noexcept { return singerStyle; }
    const juce::Image& getIcon() const noexcept { return icon; }
    juce::Rectangle<int> getIconArea() const noexcept { return iconArea; }

private:
    SingerStyleInfo singerStyle;
    juce::Rectangle<int> iconArea;
    juce::Image icon;
    bool showsHoverFrame = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingerStyleIcon)
};

/** Lays the tiles out in a grid of square cells. */
class TiledList : public juce::Component
{
public:
    TiledList() = default;

    void resized() override;

    juce::OwnedArray<juce::Component> tiles;
    int columns = 6;
    int margin = 4;
    int tileSize = 64;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TiledList)
};

/** The scanned voicebanks as a scrollable grid of singer-style tiles, four to a row, with the
    name of the style under the mouse below it; a click on a tile chooses that style.

    Tiles show at once with an empty face; their pictures are decoded on a loader thread and each
    tile is painted when its picture arrives. Pictures are held by file (path, size and time) for as
    long as the catalogue uses them, so a resize or a rescan never decodes a held file again. */
class VoiceBankListViewer : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void singerStyleChosen (const juce::String& vdefGuid, const juce::String& singerStyleGuid) = 0;
    };

    explicit VoiceBankListViewer (LoadingProcessor& processor);
    ~VoiceBankListViewer() override;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** Message thread: one tile per style of the catalogue as it is now. The styles are copied
        under the store's lock; pictures not held yet are asked of the loader after it is released. */
    void rebuildTiles();

    void resized() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

    TiledList& getTiledList() noexcept { return *tiledList; }
    juce::Viewport& getViewport() noexcept { return *viewport; }
    juce::Label& getNameLabel() noexcept { return *nameLabel; }
    const PictureLoader& getPictureLoader() const noexcept { return *pictureLoader; }

private:
    void layOutTiles();
    void pictureArrived (juce::int64 key, const juce::Image& image);

    LoadingProcessor& processor;
    std::unique_ptr<juce::GroupComponent> group;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<TiledList> tiledList;
    juce::ListenerList<Listener> listeners;

    // By the decoder's key of the file; a null image while it is still being read.
    std::map<juce::int64, juce::Image> pictures;
    std::vector<std::optional<juce::int64>> tileKeys; // each tile's picture, none for no file
    // Last, so its thread has stopped before anything it could answer to goes.
    std::unique_ptr<PictureLoader> pictureLoader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceBankListViewer)
};
} // namespace Zel::VoiceBank
