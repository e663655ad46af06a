// Draws every embedded image and a line of text in every embedded font into one PNG, on the
// editor's background, for reviewing the artwork by eye: each image at its own pixel size, and
// again as the editor draws it (half size, tinted where only its alpha is used, knobs with their
// arcs and pointer, the header with its logos).
//
//   lirava_contact_sheet OUT.png [--crop X Y W H] [--scale S]   (a close-up of part of the sheet)
#include <juce_graphics/juce_graphics.h>

#include "BinaryData.h"

#include <cmath>
#include <iostream>

namespace
{
const juce::Colour background { 0xff121314 };
const juce::Colour windowBackground { 0xff17191b };
const juce::Colour text { 0xfff0f4ff };
// The first byte is the alpha: 0x80 is about 50 percent, 0x1a about 10 and 0x33 exactly 20. These
// tints are blended over whatever is already drawn.
const juce::Colour white50 { 0x80ffffff };
const juce::Colour white10 { 0x1affffff };
const juce::Colour white20 { 0x33ffffff };
const juce::Colour black50 { 0x80000000 };
const juce::Colour accent { 0xffffbe1a };
const juce::Colour success { 0xff2ae364 };

// The width is fixed and rows wrap to it; the height follows from the layout and is measured in
// main.
constexpr int sheetWidth = 1180;
constexpr int margin = 24;

// Gives a null image for an unknown name or bytes that do not decode. Its width and height are 0,
// so the sheet then shows a caption with no picture above it.
juce::Image image (const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (name, size);
    return data == nullptr ? juce::Image() : juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// Built from the embedded bytes, so the samples do not depend on which fonts the system has
// installed.
juce::Typeface::Ptr typeface (const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (name, size);
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

// Loaded once in main and used for both passes, so measuring and drawing work with the same faces.
struct Fonts
{
    juce::Typeface::Ptr medium = typeface ("RobotoMedium_ttf");
    juce::Typeface::Ptr regular = typeface ("RobotoRegular_ttf");
    juce::Typeface::Ptr semiBold = typeface ("RobotoSemiBold_ttf");
    juce::Typeface::Ptr mplus = typeface ("MPLUS1pRegular_ttf");

    // Sizes are in points. The plain JUCE font height counts ascent plus descent and would give
    // smaller letters for the same number.
    static juce::Font at (juce::Typeface::Ptr face, float points) { return juce::Font (face).withPointHeight (points); }
};

// Lays images out left to right in rows, each with its name underneath.
class Sheet
{
public:
    // Keeps references only, so the graphics context and the fonts must outlive the sheet.
    // drawSheet draws through the same context, so a colour or font set by either stays set for
    // the other.
    Sheet (juce::Graphics& graphics, const Fonts& f) : g (graphics), fonts (f) {}

    void heading (const juce::String& title)
    {
        // Closes the row above, so the steps below start from its bottom edge. A heading takes 48
        // pixels: from y = 24 the title is at 38, the rule at 60 and the next cell at 72.
        newRow();
        y += 14;
        g.setColour (text);
        g.setFont (Fonts::at (fonts.semiBold, 15.0f));
        g.drawText (title, margin, y, sheetWidth - 2 * margin, 20, juce::Justification::centredLeft);
        y += 22;
        g.setColour (white10);
        g.fillRect (margin, y, sheetWidth - 2 * margin, 1);
        y += 12;
    }

    // Reserves a cell w x h (plus its caption) and returns its top-left corner.
    juce::Point<int> cell (int w, int h, const juce::String& caption)
    {
        // At least 96 wide, so that small icons keep a readable caption: a 26 pixel icon moves x
        // on by 96 + 16 = 112.
        const auto captionWidth = juce::jmax (w, 96);
        // A cell may reach x = 1156 at most. After the 780 wide header x is 820, and the 272 wide
        // settings cell ends at 1092, so both share a row. A cell wider than a full row is still
        // placed, at the left margin.
        if (x + captionWidth > sheetWidth - margin)
            newRow();
        // Taken after a possible wrap and before x moves on; the caller draws its picture here.
        const juce::Point<int> at { x, y };
        g.setColour (white50);
        g.setFont (Fonts::at (fonts.regular, 9.0f));
        // Up to two lines, squeezed to 80 percent width if needed. Captions of wide cells are set
        // to the left, where the eye starts, not centred far along the row.
        g.drawFittedText (caption, x, y + h + 4, captionWidth, 24,
                          w > 400 ? juce::Justification::topLeft : juce::Justification::centredTop, 2, 0.8f);
        x += captionWidth + 16;
        // The 32 holds the 4 pixel gap, the 24 pixel caption and 4 spare pixels. The tallest cell
        // decides where the next row starts.
        rowHeight = juce::jmax (rowHeight, h + 32);
        return at;
    }

    // Draws an image at 1x; dark artwork (the pointer overlays) on a light tile so it shows.
    void draw (const char* name, bool onLightTile = false)
    {
        const auto img = image (name);
        const auto at = cell (img.getWidth(), img.getHeight(), juce::String (name).upToLastOccurrenceOf ("_png", false, false));
        if (onLightTile)
        {
            g.setColour (juce::Colour (0xffd5d9e1));
            g.fillRect (at.x, at.y, img.getWidth(), img.getHeight());
        }
        // Images are drawn with the opacity of the current colour. cell leaves a half-transparent
        // white set, so without this the image would come out faded.
        g.setOpacity (1.0f);
        g.drawImageAt (img, at.x, at.y);
    }

    void newRow()
    {
        // An empty row adds no height, so calling this twice, or just before a heading, leaves no
        // extra gap.
        if (rowHeight > 0)
            y += rowHeight + 8;
        x = margin;
        rowHeight = 0;
    }

    // Counts the row still being filled; y alone would cut it off at the foot of the sheet.
    int bottom() const { return y + rowHeight; }

    juce::Graphics& g;
    const Fonts& fonts;
    // x and y are the corner of the next cell. rowHeight is the tallest cell of the current row
    // with its caption, and 0 means that the row is empty.
    int x = margin, y = margin, rowHeight = 0;
};

// A knob as the look draws it: disc, track, value arc, face at half size, pointer.
void drawKnob (juce::Graphics& g, juce::Rectangle<float> area, float arcRadius, float faceRadius, float pointerSpan,
               float arcWidth, float pointerWidth, float pointerRestWidth, const juce::Image& face, float value)
{
    // Arc angles run clockwise from twelve o'clock: the start is 225 degrees, at the lower left,
    // and the end 495, at the lower right. That is a sweep of 270 degrees with the gap at the
    // bottom.
    const auto start = juce::MathConstants<float>::pi * 1.25f;
    const auto end = juce::MathConstants<float>::pi * 2.75f;
    const auto c = area.getCentre();
    g.setColour (black50);
    g.fillEllipse (area);

    // A stroke lies half on each side of its path, so half the width comes off to put its outer
    // edge on arcRadius: 22 with a width of 2.5 gives 20.75.
    const auto r = arcRadius - arcWidth / 2;
    const juce::PathStrokeType stroke (arcWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc (c.x, c.y, r, r, 0, start, end, true);
    g.setColour (white10);
    g.strokePath (track, stroke);

    // value runs from 0 to 1 along the sweep. 0.62 gives 225 + 167.4 = 392.4 degrees, about 32 to
    // the right of the top; 0.35 gives 319.5, about 40 to the left.
    const auto theta = start + value * (end - start);
    juce::Path arc;
    arc.addCentredArc (c.x, c.y, r, r, 0, start, theta, true);
    g.setColour (text);
    g.strokePath (arc, stroke);

    g.setOpacity (1.0f);
    // The order matters: the middle of the face goes to the origin, is halved there, then moves to
    // the middle of the knob. Scaling after the last move would halve the knob's position too.
    g.drawImageTransformed (face, juce::AffineTransform::translation ((float) -(face.getWidth() / 2), (float) -(face.getHeight() / 2))
                                      .scaled (0.5f)
                                      .translated (c.x, c.y));

    // The outer end of the pointer, set in from the edge of the face. For the small knob at rest
    // this is 16 - 2 - 1.25 = 12.75, and the inner end r2 is 12.75 - 10 + 2.5 = 5.25.
    const auto r1 = faceRadius - pointerRestWidth - arcWidth / 2;
    const auto r2 = r1 - pointerSpan + arcWidth;
    // cos and sin count from three o'clock, the arcs from twelve, hence the quarter turn back. At
    // the top this gives (0, -1), which is up because y grows downwards.
    const juce::Point<float> direction { std::cos (theta - juce::MathConstants<float>::halfPi),
                                         std::sin (theta - juce::MathConstants<float>::halfPi) };
    juce::Path pointer;
    pointer.startNewSubPath (c + direction * r1);
    pointer.lineTo (c + direction * r2);
    g.setColour (background);
    g.strokePath (pointer, juce::PathStrokeType (pointerWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Draws an image in its own colours, whatever colour was set last.
void drawOpaque (juce::Graphics& g, const juce::Image& img, juce::Rectangle<float> box)
{
    g.setOpacity (1.0f);
    // Scales the image to fit the box and keeps its proportions, so a box of another shape leaves
    // empty space on two sides.
    g.drawImage (img, box, juce::RectanglePlacement::centred);
}

// Uses the image only as a mask: its own colours are ignored and the given colour shows through
// its alpha. A fully transparent colour therefore draws nothing.
void drawAlphaTinted (juce::Graphics& g, const juce::Image& img, juce::Rectangle<float> box, juce::Colour colour)
{
    g.setColour (colour);
    g.drawImage (img, box, juce::RectanglePlacement::centred, true);
}

// Runs twice, once to measure and once to draw. Both runs must place the same cells in the same
// order, or the measured height will not fit the drawing.
void drawSheet (juce::Graphics& g, Sheet& sheet, const Fonts& fonts)
{
    sheet.heading ("Knob faces and pointer overlays (on light tiles), 1x");
    for (const auto* size : { "small", "medium", "large" })
        for (const auto* part : { "base_normal", "base_hover", "arrow_normal", "arrow_hover" })
            sheet.draw (("image_knob_" + juce::String (size) + "_" + part + "_png").toRawUTF8(), juce::String (part).startsWith ("arrow"));

    sheet.heading ("Knobs as drawn: faces at half size with their arcs and pointer, at rest and hovered");
    struct Knob
    {
        const char* type;
        // R is the outer radius of the arc, Q the radius of the face and L the span of the
        // pointer, as drawKnob receives them. The rest are stroke widths at rest and hovered.
        float R, Q, L, arcRest, arcHover, pointerRest, pointerHover;
    };
    for (const auto& k : { Knob { "small", 22, 16, 10, 2.5f, 3.3f, 2, 4 }, Knob { "medium", 28, 20, 12, 3.2f, 4.4f, 2, 4 },
                           Knob { "large", 70, 58, 24, 4.1f, 7.0f, 4, 8 } })
        for (const auto hovered : { false, true })
        {
            // The diameter plus 2 pixels on each side: the small knob gets 48, the large one 144.
            const auto side = (int) (2 * k.R + 4);
            // The joined name lives until the end of this statement, long enough for the lookup
            // that borrows its characters.
            const auto face = image (("image_knob_" + juce::String (k.type) + (hovered ? "_base_hover_png" : "_base_normal_png")).toRawUTF8());
            const auto at = sheet.cell (side, side, juce::String (k.type) + (hovered ? " hovered" : " at rest"));
            // The resting pointer width is passed in both states because it sets the inset from
            // the face edge; hovering thickens the pointer without adding its extra width to that
            // inset.
            drawKnob (g, juce::Rectangle<int> (at.x, at.y, side, side).toFloat(), k.R, k.Q, k.L, hovered ? k.arcHover : k.arcRest,
                      hovered ? k.pointerHover : k.pointerRest, k.pointerRest, face, hovered ? 0.35f : 0.62f);
        }

    sheet.heading ("Icons, 1x");
    for (const auto* name : { "image_icon_arrow_button_down_normal_png", "image_icon_arrow_button_down_hover_png",
                              "image_icon_arrow_button_down_disabled_png", "image_icon_arrow_button_up_normal_png",
                              "image_icon_arrow_button_up_hover_png", "image_icon_arrow_button_up_disabled_png",
                              "image_listbox_button_down_normal_png", "image_listbox_button_down_hover_png",
                              "image_icon_check_png", "image_icon_check_circle_png", "image_icon_open_in_new_png" })
        sheet.draw (name);
    // Starts the button icons on a row of their own.
    sheet.newRow();
    for (const auto* icon : { "settings", "close", "copy", "info" })
        for (const auto* state : { "normal", "hover" })
            sheet.draw (("image_icon_" + juce::String (icon) + "_button_" + state + "_png").toRawUTF8());

    sheet.heading ("Icons as drawn, at half size");
    // Icon buttons: a white silhouette, hovered on a faint rounded highlight.
    for (const auto* icon : { "settings", "close", "copy", "info" })
        for (const auto hovered : { false, true })
        {
            const auto at = sheet.cell (26, 26, juce::String (icon) + (hovered ? " hovered" : ""));
            const juce::Rectangle<float> box ((float) at.x, (float) at.y, 26, 26);
            if (hovered)
            {
                // The cast picks the overload that takes alpha from 0 to 255, so 26 is about 10
                // percent. The float overload expects 0 to 1.
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 26));
                g.fillRoundedRectangle (box, 8);
            }
            // The normal artwork serves the hovered state too, since only its alpha is used and
            // the highlight behind it shows the difference.
            drawAlphaTinted (g, image (("image_icon_" + juce::String (icon) + "_button_normal_png").toRawUTF8()), box, juce::Colours::white);
        }
    // Drop-down: value text with the arrow beside it.
    {
        const auto at = sheet.cell (140, 24, "drop-down button");
        g.setColour (text);
        g.setFont (Fonts::at (fonts.medium, 14));
        g.drawText ("Soprano", at.x + 6, at.y, 110, 24, juce::Justification::centredLeft);
        // The text box ends at 116, so the arrow at 118 stays clear of it. 5 pixels above and
        // below centre the 14 pixel arrow in the 24 pixel row.
        drawOpaque (g, image ("image_icon_arrow_button_down_normal_png"), juce::Rectangle<float> ((float) at.x + 118, (float) at.y + 5, 14, 14));
    }
    // Spin box: a number with its stepper arrows; the lower one disabled.
    {
        const auto at = sheet.cell (60, 32, "spin box arrows");
        g.setColour (text);
        g.setFont (Fonts::at (fonts.medium, 14));
        g.drawText ("2", at.x + 10, at.y + 4, 20, 24, juce::Justification::centred);
        // Only the upper arrow gets a highlight. The two arrows touch: the upper covers 2 to 16
        // and the lower 16 to 30 of the 32 pixel cell.
        g.setColour (white10);
        g.fillRoundedRectangle ((float) at.x + 34, (float) at.y + 2, 14, 14, 4);
        drawOpaque (g, image ("image_icon_arrow_button_up_normal_png"), juce::Rectangle<float> ((float) at.x + 34, (float) at.y + 2, 14, 14));
        drawOpaque (g, image ("image_icon_arrow_button_down_disabled_png"), juce::Rectangle<float> ((float) at.x + 34, (float) at.y + 16, 14, 14));
    }
    // List-box scroll strips.
    {
        const auto at = sheet.cell (72, 40, "list-box arrows (down hovered)");
        g.setColour (juce::Colour (0xcc000000));
        g.fillRoundedRectangle ((float) at.x, (float) at.y, 72, 40, 6);
        drawOpaque (g, image ("image_listbox_button_down_normal_png"), juce::Rectangle<float> ((float) at.x, (float) at.y, 72, 18));
        g.setColour (white10);
        // The highlight goes down before the arrow so that it lies behind it. Two strips of 18
        // with a gap of 4 fill the 40 pixel panel.
        g.fillRoundedRectangle ((float) at.x, (float) at.y + 22, 72, 18, 6);
        drawOpaque (g, image ("image_listbox_button_down_hover_png"), juce::Rectangle<float> ((float) at.x, (float) at.y + 22, 72, 18));
    }
    // Consent check box, ticked and not.
    for (const auto ticked : { true, false })
    {
        const auto at = sheet.cell (14, 14, ticked ? "check box ticked" : "check box");
        const juce::Rectangle<float> box ((float) at.x, (float) at.y, 14, 14);
        g.setColour (ticked ? accent : white20);
        g.fillRoundedRectangle (box, 4);
        // A 10 x 7 tick placed 2 from the left and 4 from the top of the 14 pixel box. Unticked,
        // the transparent colour makes this call draw nothing.
        drawAlphaTinted (g, image ("image_icon_check_png"), box.withTrimmedLeft (2).withTrimmedTop (4).withSize (10, 7),
                         ticked ? background : juce::Colours::transparentBlack);
        g.setColour (ticked ? accent : juce::Colour (0xb2ffffff));
        // Moved in by half a pixel so that the one pixel outline falls on whole pixels inside the
        // box, not blurred across its edge.
        g.drawRoundedRectangle (box.reduced (0.5f), 4, 1);
    }
    // Footer status with the done badge, and a link with its open-in-new mark.
    {
        const auto at = sheet.cell (200, 16, "status message, done");
        drawAlphaTinted (g, image ("image_icon_check_circle_png"), juce::Rectangle<float> ((float) at.x, (float) at.y + 1, 14, 14), success);
        g.setColour (white50);
        g.setFont (Fonts::at (fonts.medium, 14));
        g.drawText ("Ready to sing", at.x + 18, at.y, 180, 16, juce::Justification::centredLeft);
    }
    {
        const auto at = sheet.cell (220, 14, "link with open-in-new");
        // Kept in a variable because the same font both draws the text and measures it to place
        // the mark.
        auto link = Fonts::at (fonts.regular, 12);
        link.setUnderline (true);
        g.setColour (accent);
        g.setFont (link);
        g.drawText ("Third Party Software Licenses", at.x, at.y, 200, 14, juce::Justification::centredLeft);
        // Starts 4 pixels after the measured end of the text, so the mark follows the words and
        // not the 200 pixel text box.
        drawAlphaTinted (g, image ("image_icon_open_in_new_png"),
                         juce::Rectangle<float> ((float) at.x + link.getStringWidthFloat ("Third Party Software Licenses") + 4, (float) at.y + 1, 12, 12), accent);
    }

    sheet.heading ("Switch, 1x and as drawn");
    for (const auto* name : { "image_switch_ellipse_normal_png", "image_switch_ellipse_hover_png", "image_switch_off_normal_png",
                              "image_switch_off_hover_png", "image_switch_on_normal_png", "image_switch_on_hover_png" })
        sheet.draw (name);
    for (const auto& [on, hovered] : { std::pair { false, false }, { false, true }, { true, false }, { true, true } })
    {
        const auto at = sheet.cell (32, 20, juce::String (on ? "on" : "off") + (hovered ? " hovered" : ""));
        g.setColour (on ? accent : white20);
        // The track covers 2 to 30 across the 32 pixel cell. The 20 pixel knob sits at 0 to 20
        // when off and 12 to 32 when on, so it overhangs the track by 2 at its end.
        g.fillRoundedRectangle ((float) at.x + 2, (float) at.y + 2, 28, 16, 8);
        drawOpaque (g, image (hovered ? "image_switch_ellipse_hover_png" : "image_switch_ellipse_normal_png"),
                    juce::Rectangle<float> ((float) at.x + (on ? 12.0f : 0.0f), (float) at.y, 20, 20));
    }

    sheet.heading ("Logos, 1x");
    sheet.draw ("image_logo_product_png");
    sheet.draw ("image_logo_company_png");

    sheet.heading ("Header as drawn (780 x 52), and the settings window's top");
    {
        const auto at = sheet.cell (780, 52, "header pane");
        g.setColour (windowBackground);
        g.fillRect (at.x, at.y, 780, 52);
        // 7 pixels above and below centre the 38 pixel logo in the 52 pixel header. The settings
        // icon ends at 641, and the second logo runs from 649 to the right edge at 780.
        drawOpaque (g, image ("image_logo_product_png"), juce::Rectangle<float> ((float) at.x + 16, (float) at.y + 7, 164, 38));
        drawAlphaTinted (g, image ("image_icon_settings_button_normal_png"), juce::Rectangle<float> ((float) at.x + 615, (float) at.y + 13, 26, 26),
                         juce::Colours::white);
        drawOpaque (g, image ("image_logo_company_png"), juce::Rectangle<float> ((float) at.x + 649, (float) at.y, 131, 52));
    }
    {
        const auto at = sheet.cell (272, 84, "settings window top");
        g.setColour (juce::Colour (0xcc000000));
        g.fillRoundedRectangle ((float) at.x, (float) at.y, 272, 84, 8);
        drawOpaque (g, image ("image_logo_product_png"), juce::Rectangle<float> ((float) at.x + 8, (float) at.y + 16, 150, 35));
        g.setColour (white50);
        g.setFont (Fonts::at (fonts.medium, 12));
        g.drawText ("Version 1.2.5", at.x + 16, at.y + 62, 89, 14, juce::Justification::centredLeft);
        drawAlphaTinted (g, image ("image_icon_close_button_normal_png"), juce::Rectangle<float> ((float) at.x + 230, (float) at.y + 22, 26, 26),
                         juce::Colours::white);
    }

    sheet.heading ("Fonts");
    struct Sample
    {
        juce::Typeface::Ptr face;
        const char* kind;
        // A String, not a plain pointer, so that the UTF-8 sample arrives already decoded.
        juce::String line;
    };
    const juce::String latin = "Lirava Beta sings your part: The quick brown fox jumps over the lazy dog 0123456789";
    for (const auto& s : { Sample { fonts.medium, "robotoMedium 14", latin }, Sample { fonts.regular, "robotoRegular 14", latin },
                           Sample { fonts.semiBold, "robotoSemiBold 20", "Notice: Lirava Beta Is Not Available" },
                           Sample { fonts.mplus, "mPlus1pRegular 14",
                                    juce::String (juce::CharPointer_UTF8 ("\xe6\xad\x8c\xe5\xa3\xb0\xe5\x90\x88\xe6\x88\x90 "
                                                                          "\xe3\x81\x86\xe3\x81\x9f\xe3\x81\x94\xe3\x81\x88 "
                                                                          "Default Lyric: [a] \xe3\x82\xa2 0123456789")) } })
    {
        // The size is read from the end of the label, so caption and drawing cannot differ:
        // "mPlus1pRegular 14" gives 14, as only the last digits count. A label without a number at
        // its end would give 0.
        const auto points = juce::String (s.kind).getTrailingIntValue();
        // 1116 wide, which fits a row with room to spare. The caption shows the name and style the
        // loaded typeface reports.
        const auto at = sheet.cell (sheetWidth - 2 * margin - 16, points + 10, juce::String (s.kind) + " (" + s.face->getName() + " " + s.face->getStyle() + ")");
        g.setColour (text);
        g.setFont (Fonts::at (s.face, (float) points));
        g.drawText (s.line, at.x, at.y, sheetWidth - 2 * margin, points + 10, juce::Justification::centredLeft);
        // Gives each sample a row and closes the last one, so its height is already in y when main
        // asks for the bottom.
        sheet.newRow();
    }
}
} // namespace

// Returns 0 on success, 1 when the file cannot be written and 2 for wrong arguments.
int main (int argc, char** argv)
{
    // A close-up of part of the sheet: --crop X Y W H (sheet pixels) --scale S.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    float scale = 1.0f;
    juce::Rectangle<int> crop;
    // A recognised option is removed together with its values, so only the output name should
    // remain. An option short of values stays in the list and leads to the usage message.
    if (const auto at = args.indexOf ("--scale"); at >= 0 && at + 1 < args.size())
    {
        // Text that is not a number reads as 0 and so becomes 1.
        scale = juce::jlimit (1.0f, 8.0f, args[at + 1].getFloatValue());
        args.removeRange (at, 2);
    }
    if (const auto at = args.indexOf ("--crop"); at >= 0 && at + 4 < args.size())
    {
        crop = { args[at + 1].getIntValue(), args[at + 2].getIntValue(), args[at + 3].getIntValue(), args[at + 4].getIntValue() };
        args.removeRange (at, 5);
    }
    if (args.size() != 1)
    {
        std::cerr << "usage: lirava_contact_sheet OUT.png [--crop X Y W H] [--scale S]\n";
        return 2;
    }

    const Fonts fonts;
    // Measure the layout on a throwaway canvas first, then draw at the height it needs.
    int height = 0;
    {
        // The 4000 pixels do not limit the result: drawing below them is clipped, but the sheet
        // goes on counting y.
        juce::Image scratch (juce::Image::ARGB, sheetWidth, 4000, true, juce::SoftwareImageType());
        juce::Graphics g (scratch);
        Sheet sheet (g, fonts);
        drawSheet (g, sheet, fonts);
        height = sheet.bottom() + margin;
    }
    // Also taken when a crop is given with a zero or negative width or height.
    if (crop.isEmpty())
        crop = { 0, 0, sheetWidth, height };

    // The crop is in sheet pixels and the output is scaled: 300 x 200 at 2.5 gives 750 x 500.
    juce::Image out (juce::Image::ARGB, juce::roundToInt ((float) crop.getWidth() * scale),
                     juce::roundToInt ((float) crop.getHeight() * scale), true, juce::SoftwareImageType());
    {
        juce::Graphics g (out);
        g.fillAll (background);
        // Moves the crop's corner to the origin, then enlarges: with a crop at (100, 50) and scale
        // 2, the point (110, 50) lands at (20, 0). Layout coordinates stay the same, and text and
        // paths are drawn at the final resolution, not enlarged from pixels.
        g.addTransform (juce::AffineTransform::translation ((float) -crop.getX(), (float) -crop.getY()).scaled (scale));
        Sheet sheet (g, fonts);
        drawSheet (g, sheet, fonts);
    }

    // A relative name is taken from the working directory; an absolute path is used as it is.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    // JUCE's output stream appends to an existing file, so an old sheet would stay in front of the
    // new image data.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (out, stream))
    {
        std::cerr << "lirava_contact_sheet: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    std::cout << "contact sheet: " << file.getFullPathName() << "\n";
    return 0;
}
