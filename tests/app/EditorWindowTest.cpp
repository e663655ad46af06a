// The editor window: its size at every scale, the fitting of the design canvas into whatever size
// the host gives it, the host's size limits, and what stays out of a host.
#include "EditorTestSupport.h"

#include "plugin/EditorState.h"
#include "ui/editor/EditorMain.h"
#include "ui/kit/HeldImages.h"

using namespace Zel::lrva;
using LiravaTest::makeEditor;

namespace
{
class EditorWindowTest : public LiravaTest::AppTest
{
protected:
    double storedRatio() { return (double) processor.getEditorState().getProperty (Editor::MainContentScaleRatio); }

    AudioPluginAudioProcessor processor;
};

struct ScaleRow
{
    float factor;
    int width, height;
};

// The menu's factors, stored as their single-precision values widened (0.7 is 0.699999988079071).
const ScaleRow scaleRows[] = { { 0.7f, 546, 464 }, { 0.8f, 624, 531 }, { 0.9f, 702, 597 },
                               { 1.0f, 780, 664 }, { 1.1f, 858, 730 }, { 1.2f, 936, 796 } };
} // namespace

TEST_F (EditorWindowTest, ScaleRatioSizesTheEditorWhenItOpensAndWhileItIsOpen)
{
    for (const auto& row : scaleRows)
    {
        SCOPED_TRACE (juce::String (row.factor));
        processor.getEditorState().setProperty (Editor::MainContentScaleRatio, (double) row.factor, nullptr);
        auto editor = makeEditor (processor);
        EXPECT_EQ (editor->getWidth(), row.width);
        EXPECT_EQ (editor->getHeight(), row.height);
        // The canvas scale is the smaller of the two ratios of the truncated size.
        EXPECT_FLOAT_EQ (editor->getMainContent()->getTransform().mat00,
                         juce::jmin ((float) row.width / 780.0f, (float) row.height / 664.0f));
    }

    // The same ratios written while the editor is open (a restored state, say) resize it; the
    // editor keeps its position.
    auto editor = makeEditor (processor);
    editor->setTopLeftPosition (30, 20);
    for (const auto& row : scaleRows)
    {
        SCOPED_TRACE (juce::String (row.factor));
        processor.getEditorState().setProperty (Editor::MainContentScaleRatio, (double) row.factor, nullptr);
        LiravaTest::runPostedTasks();
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (30, 20, row.width, row.height));
        // What goes back into the state is the width ratio of the size reached.
        EXPECT_DOUBLE_EQ (storedRatio(), row.width / 780.0);
    }
}

TEST_F (EditorWindowTest, HostSizeCentresTheCanvasAndWritesTheWidthRatio)
{
    struct Row
    {
        int width, height;
        float scale;
        int x, y;
    };
    // 900 x 664 and 780 x 800 are wider and taller than the design: scale 1, shifted right or down.
    const Row rows[] = { { 900, 664, 1.0f, 60, 0 }, { 780, 800, 1.0f, 0, 68 },
                         { 858, 730, 1.1f, 0, 0 }, { 546, 500, 0.7f, 0, 25 } };

    auto editor = makeEditor (processor);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.width) + " x " + juce::String (row.height));
        editor->setSize (row.width, row.height);
        LiravaTest::runPostedTasks();

        auto& content = *editor->getMainContent();
        EXPECT_NEAR (content.getTransform().mat00, row.scale, 1e-3);
        EXPECT_EQ (content.getTransform().mat00, content.getTransform().mat11) << "uniform scale";
        EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (row.x, row.y, 780, 664));
        EXPECT_DOUBLE_EQ (storedRatio(), row.width / 780.0);

        // The host's size stands: the editor does not answer its own write of the ratio.
        EXPECT_EQ (editor->getWidth(), row.width);
        EXPECT_EQ (editor->getHeight(), row.height);

        // Seen from the editor, the canvas sits centred in it.
        const auto shown = editor->getLocalArea (&content, content.getLocalBounds());
        EXPECT_NEAR (shown.getCentreX(), row.width / 2, 1);
        EXPECT_NEAR (shown.getCentreY(), row.height / 2, 1);
    }

    // The placement itself, for the two host sizes of the table.
    const auto wide = AudioPluginAudioProcessorEditor::getContentPlacement (900, 664);
    EXPECT_EQ (wide.scale, 1.0f);
    EXPECT_EQ (wide.x, 60);
    EXPECT_DOUBLE_EQ (wide.writtenRatio, 900.0 / 780.0);
    const auto tall = AudioPluginAudioProcessorEditor::getContentPlacement (780, 800);
    EXPECT_EQ (tall.y, 68);
    EXPECT_DOUBLE_EQ (tall.writtenRatio, 1.0);
}

TEST_F (EditorWindowTest, RewritingTheCurrentRatioDoesNotResize)
{
    auto editor = makeEditor (processor);
    editor->setSize (900, 664); // a host's size: the state now holds 900 / 780
    LiravaTest::runPostedTasks();

    processor.getEditorState().setProperty (Editor::MainContentScaleRatio, 900.0 / 780.0, nullptr);
    LiravaTest::runPostedTasks();
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 664);
}

TEST_F (EditorWindowTest, HostResizingIsHeldToTheLimitsAndTheAspectRatio)
{
    auto editor = makeEditor (processor);
    EXPECT_TRUE (editor->isResizable());
    EXPECT_EQ (editor->resizableCorner, nullptr) << "no corner resizer";

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 546);
    EXPECT_EQ (constrainer->getMinimumHeight(), 464);
    EXPECT_EQ (constrainer->getMaximumWidth(), 936);
    EXPECT_EQ (constrainer->getMaximumHeight(), 796);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 780.0 / 664.0);

    // Whatever a host asks for, the editor gets a size within the limits, in the design's proportions.
    for (const auto asked : { juce::Rectangle<int> (0, 0, 2000, 2000), juce::Rectangle<int> (0, 0, 100, 80) })
    {
        auto bounds = asked;
        constrainer->checkBounds (bounds, editor->getBounds(), {}, false, false, true, true);
        EXPECT_GE (bounds.getWidth(), 546 - 1) << asked.toString();
        EXPECT_LE (bounds.getWidth(), 936) << asked.toString();
        EXPECT_GE (bounds.getHeight(), 464) << asked.toString();
        EXPECT_LE (bounds.getHeight(), 796) << asked.toString();
        EXPECT_NEAR (bounds.getWidth() * 664.0 / 780.0, bounds.getHeight(), 1.0) << asked.toString();
    }
}

TEST_F (EditorWindowTest, InAHostThereIsNoMenuBar)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedScreenLock screen;
    auto editor = makeEditor (processor);
    juce::DocumentWindow window ("host window", juce::Colours::black, 0);
    window.setContentNonOwned (editor.get(), true);
    LiravaTest::showOnDesktop (window);

    EXPECT_EQ (editor->getMenuBarModel(), nullptr);
    EXPECT_EQ (window.getMenuBarComponent(), nullptr);
    EXPECT_TRUE (editor->hasBeenShown());
    window.clearContentComponent();
}

TEST_F (EditorWindowTest, WhileAnyEditorIsOpenTheWidgetsPicturesStayDecoded)
{
    const auto paint = [] (juce::Component& editor)
    {
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
    };

    auto first = makeEditor (processor);
    AudioPluginAudioProcessor otherProcessor;
    auto second = makeEditor (otherProcessor);
    paint (*first);
    EXPECT_GT (Zel::lrva::HeldImages::getHeldCount(), 0) << "knob faces and arrows are held";

    // The image cache's idle spell, then the other editor paints the same widgets.
    const auto decodes = Zel::lrva::HeldImages::getDecodeCount();
    juce::ImageCache::releaseUnusedImages();
    paint (*second);
    EXPECT_EQ (Zel::lrva::HeldImages::getDecodeCount(), decodes) << "decoded again inside paint";

    first.reset();
    EXPECT_GT (Zel::lrva::HeldImages::getHeldCount(), 0) << "dropped while an editor is still open";
    second.reset();
    EXPECT_EQ (Zel::lrva::HeldImages::getHeldCount(), 0) << "kept after the last editor closed";
}
