# Sourced (not run): the items of the standalone app's menu bar, chosen with the pointer at the
# places the menus show them (window pixels). The caller defines click X Y [SECONDS] and
# hover X Y [SECONDS] on its `window`.

# "Menu" > "Transport Emulator" opened, or the item in the given row chosen; rows of its items:
transport_active=67 transport_playing=98 transport_reset=150
transport_menu() {
    click 36 42
    hover 60 67
    hover 205 67
}
transport_item() {
    transport_menu
    click 230 "$1" 0.5
}

# "Debug" > the item in the given row; rows of its items:
debug_voicebank_loading=149 debug_sequence_previewer=201 debug_test_sequence=222
debug_item() {
    click 96 42
    click 160 "$1" 1.5
}

# "Debug" > "Debug Tools" opened, or its item at the given index chosen (0 "Plugin Parameters" to
# 6 "System Information", rows 21 pixels apart).
debug_tools_menu() {
    click 96 42
    hover 130 67
    hover 450 67
}
debug_tool_item() {
    debug_tools_menu
    click 500 $((67 + 21 * $1)) 1
}
