// The embedded fonts' lifetime: no processor decodes one, an editor decodes what it shows when it
// opens (the Japanese face only where a text editor needs it), every editor shares them, and the
// last editor to close frees them: no cached face or glyph keeps one alive. An editor opened again
// draws exactly as the first did.
#include "EditorTestSupport.h"

#include "ui/kit/TypefaceProvider.h"
#include "ui/modals/ModalSettingsWindow.h"

using namespace Zel::lrva;
using LiravaTest::makeEditor;

namespace
{
class EditorTypefacesTest : public LiravaTest::AppTest
{
protected:
    EditorTypefacesTest()
    {
        // Earlier tests in this process may have made a provider on demand, outside any editor.
        juce::Typeface::clearTypefaceCache();
        TypefaceProvider::deleteInstance();
        EXPECT_TRUE (LiravaTest::acceptLegalDocuments (false));
    }

    ~EditorTypefacesTest() override { LiravaTest::runPostedTasks(); }

    static TypefaceProvider* liveProvider() { return TypefaceProvider::getInstanceWithoutCreating(); }

    static juce::Image paint (juce::Component& editor)
    {
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }
};
} // namespace

TEST_F (EditorTypefacesTest, ProcessorsDecodeNoFontAndAnEditorOnlyWhatItShows)
{
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    auto second = std::make_unique<AudioPluginAudioProcessor>();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (liveProvider(), nullptr) << "made at processor construction or start-up";
    EXPECT_EQ (TypefaceProvider::Use::getCount(), 0);

    {
        auto editor = makeEditor (*processor);
        ASSERT_NE (editor, nullptr);
        paint (*editor);

        auto* provider = liveProvider();
        ASSERT_NE (provider, nullptr);
        EXPECT_EQ (TypefaceProvider::Use::getCount(), 1);
        EXPECT_TRUE (provider->hasTypeface (robotoMedium)) << "the editor's own text";
        EXPECT_FALSE (provider->hasTypeface (mPlus1pRegular)) << "the Japanese face waits for a text editor that needs it";

        ModalSettingsWindow settings (*processor, processor->getEditorState());
        EXPECT_TRUE (provider->hasTypeface (mPlus1pRegular)) << "the settings window's report needs it";
    }

    EXPECT_EQ (liveProvider(), nullptr);
    EXPECT_EQ (TypefaceProvider::Use::getCount(), 0);
}

TEST_F (EditorTypefacesTest, EditorsShareTheFacesAndTheLastToCloseFreesThem)
{
    AudioPluginAudioProcessor first, second;
    auto firstEditor = makeEditor (first);
    auto secondEditor = makeEditor (second);
    ASSERT_NE (firstEditor, nullptr);
    ASSERT_NE (secondEditor, nullptr);

    // Painting fills JUCE's face and glyph caches with the embedded faces.
    paint (*firstEditor);
    paint (*secondEditor);

    auto* provider = liveProvider();
    ASSERT_NE (provider, nullptr);
    EXPECT_EQ (TypefaceProvider::Use::getCount(), 2);
    const auto medium = provider->getTypeface (robotoMedium);
    ASSERT_NE (medium, nullptr);
    EXPECT_EQ (juce::Font().getTypefacePtr(), medium) << "the default sans-serif is the shared face";

    firstEditor.reset();
    EXPECT_EQ (liveProvider(), provider) << "still open in the second editor";
    EXPECT_EQ (provider->getTypeface (robotoMedium), medium);
    paint (*secondEditor);

    secondEditor.reset();
    EXPECT_EQ (liveProvider(), nullptr);
    EXPECT_EQ (medium->getReferenceCount(), 1) << "something still holds the face after the last editor closed";
}

TEST_F (EditorTypefacesTest, AnEditorOpenedAgainDrawsAsTheFirstDid)
{
    AudioPluginAudioProcessor processor;

    juce::Image before, after;
    {
        auto editor = makeEditor (processor);
        ASSERT_NE (editor, nullptr);
        before = paint (*editor);
    }
    ASSERT_EQ (liveProvider(), nullptr);
    {
        auto editor = makeEditor (processor);
        ASSERT_NE (editor, nullptr);
        after = paint (*editor);
    }

    ASSERT_TRUE (before.isValid());
    ASSERT_EQ (before.getBounds(), after.getBounds());
    int differing = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}
