# The editor's 39 images: each line rasterises one SVG template at the image's pixel size.
# lirava_artwork (<resource file> <template> <width> <height> [NAME=VALUE ...])
# Templates are drawn in the units the editor draws them in (most images at half their pixel
# size), so the numbers here and in the templates match the drawing code's geometry.

set(accent "#FFBE1A")
set(text "#F0F4FF")

# Arrows (drawn at 14 x 14).
lirava_artwork(image_icon_arrow_button_down_disabled.png chevron 28 28 TURN=0 "COLOUR=#FFFFFF" OPACITY=0.22)
lirava_artwork(image_icon_arrow_button_down_hover.png chevron 28 28 TURN=0 COLOUR=${accent} OPACITY=1)
lirava_artwork(image_icon_arrow_button_down_normal.png chevron 28 28 TURN=0 COLOUR=${text} OPACITY=0.8)
lirava_artwork(image_icon_arrow_button_up_disabled.png chevron 28 28 TURN=180 "COLOUR=#FFFFFF" OPACITY=0.22)
lirava_artwork(image_icon_arrow_button_up_hover.png chevron 28 28 TURN=180 COLOUR=${accent} OPACITY=1)
lirava_artwork(image_icon_arrow_button_up_normal.png chevron 28 28 TURN=180 COLOUR=${text} OPACITY=0.8)

# Marks whose alpha alone is drawn, tinted by the widget.
lirava_artwork(image_icon_check.png check 20 14)
lirava_artwork(image_icon_check_circle.png check_circle 28 28)

# Icon buttons (drawn at 26 x 26): the normal icons in the text colour, hovered ones in the accent.
foreach(icon close copy info)
    lirava_artwork(image_icon_${icon}_button_hover.png icon_${icon} 52 52 COLOUR=${accent})
    lirava_artwork(image_icon_${icon}_button_normal.png icon_${icon} 52 52 COLOUR=${text})
endforeach()
lirava_artwork(image_icon_open_in_new.png open_in_new 24 24)
lirava_artwork(image_icon_settings_button_hover.png icon_settings 52 52 COLOUR=${accent})
lirava_artwork(image_icon_settings_button_normal.png icon_settings 52 52 COLOUR=${text})

# Knob pointers: centre C, the pointer's ends Y1 and Y2 and width W at rest and hovered.
lirava_artwork(image_knob_large_arrow_hover.png knob_arrow 232 232 D=116 C=58 Y1=7.5 Y2=24.5 W=8)
lirava_artwork(image_knob_large_arrow_normal.png knob_arrow 232 232 D=116 C=58 Y1=6.05 Y2=25.95 W=4)

# Knob faces (drawn at half size; face radius R inside the knob's face radius).
set(face_normal "CAP_HI=#F4F6FA" "CAP_MID=#D8DCE3" "CAP_LO=#A9AEB9" RIM_OPACITY=0)
set(face_hover "CAP_HI=#FFFFFF" "CAP_MID=#E7EAF0" "CAP_LO=#BDC2CB" RIM_OPACITY=0.9)
set(face_large D=116 C=58 R=55 EDGE_R=54.6 EDGE_W=0.8 RIM_R=56.4 RIM_W=1.6 SHADOW_Y=59.4 BLUR=1.2)
lirava_artwork(image_knob_large_base_hover.png knob_base 232 232 ${face_large} ${face_hover})
lirava_artwork(image_knob_large_base_normal.png knob_base 232 232 ${face_large} ${face_normal})

lirava_artwork(image_knob_medium_arrow_hover.png knob_arrow 80 80 D=40 C=20 Y1=4.2 Y2=11.8 W=4)
lirava_artwork(image_knob_medium_arrow_normal.png knob_arrow 80 80 D=40 C=20 Y1=3.6 Y2=12.4 W=2)
set(face_medium D=40 C=20 R=18.3 EDGE_R=18 EDGE_W=0.6 RIM_R=19.25 RIM_W=1.1 SHADOW_Y=20.8 BLUR=0.8)
lirava_artwork(image_knob_medium_base_hover.png knob_base 80 80 ${face_medium} ${face_hover})
lirava_artwork(image_knob_medium_base_normal.png knob_base 80 80 ${face_medium} ${face_normal})

lirava_artwork(image_knob_small_arrow_hover.png knob_arrow 64 64 D=32 C=16 Y1=3.65 Y2=10.35 W=4)
lirava_artwork(image_knob_small_arrow_normal.png knob_arrow 64 64 D=32 C=16 Y1=3.25 Y2=10.75 W=2)
set(face_small D=32 C=16 R=14.6 EDGE_R=14.3 EDGE_W=0.6 RIM_R=15.4 RIM_W=1 SHADOW_Y=16.7 BLUR=0.7)
lirava_artwork(image_knob_small_base_hover.png knob_base 64 64 ${face_small} ${face_hover})
lirava_artwork(image_knob_small_base_normal.png knob_base 64 64 ${face_small} ${face_normal})

# List-box scroll arrows (drawn in an 18-pixel strip).
lirava_artwork(image_listbox_button_down_hover.png listbox_arrow 28 28 COLOUR=${text} OPACITY=1)
lirava_artwork(image_listbox_button_down_normal.png listbox_arrow 28 28 "COLOUR=#FFFFFF" OPACITY=0.5)

# Logos (drawn at half size in the header and the settings window).
lirava_artwork(image_logo_company.png logo_company 262 104)
lirava_artwork(image_logo_product.png logo_product 328 76)

# Switch knob (drawn at 20 x 20) and whole switches (30 x 20).
lirava_artwork(image_switch_ellipse_hover.png switch_ellipse 40 40 "BEAD_LO=#E6E9EF" HALO=0.16)
lirava_artwork(image_switch_ellipse_normal.png switch_ellipse 40 40 "BEAD_LO=#D3D7DF" HALO=0)
lirava_artwork(image_switch_off_hover.png switch_face 60 40 "TRACK=#FFFFFF" TRACK_OPACITY=0.28 KNOB_X=10 "BEAD_LO=#E6E9EF" HALO=0.16)
lirava_artwork(image_switch_off_normal.png switch_face 60 40 "TRACK=#FFFFFF" TRACK_OPACITY=0.2 KNOB_X=10 "BEAD_LO=#D3D7DF" HALO=0)
lirava_artwork(image_switch_on_hover.png switch_face 60 40 "TRACK=#FFC83D" TRACK_OPACITY=1 KNOB_X=20 "BEAD_LO=#E6E9EF" HALO=0.16)
lirava_artwork(image_switch_on_normal.png switch_face 60 40 TRACK=${accent} TRACK_OPACITY=1 KNOB_X=20 "BEAD_LO=#D3D7DF" HALO=0)
