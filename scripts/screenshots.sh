#!/usr/bin/env bash
# Starts the standalone app under a virtual display (Xvfb) with the demo voicebank and writes a PNG
# of the app's window in each of the editor's main states into build/screenshots/, for review by eye.
#
#   bash scripts/screenshots.sh [--no-build] [STATE...]     (no STATE: every state)
#
# --no-build takes the app as it is built (the tests use it). LIRAVA_SCREENSHOT_DIR writes elsewhere;
# LIRAVA_STANDALONE_APP names another build of the app, LIRAVA_DEMO_VOICEBANK another folder for the
# demo voicebank (written there when missing).
# Each state is a function shoot_<state> below, run in one of the sessions listed in `sessions`: a
# session is one run of the app on a settings folder of its own. To add a state, write its
# function (put the app in the state, call `shot NAME`, put it back) and add it to a session.
# The app is driven as a person would, with the pointer (xdotool) at the places the editor shows
# its controls and the menus their items (window pixels: the editor starts at 4, 54); screens
# are taken with ImageMagick's import. Nothing outside the output folder
# and a temporary folder is written (the app's own settings go to a temporary home).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${LIRAVA_BUILD_DIR:-$root/build}"
out="${LIRAVA_SCREENSHOT_DIR:-$build/screenshots}"

build_first=1
if [[ "${1:-}" == "--no-build" ]]; then
    build_first=0
    shift
fi

# Sessions: "settings-kind:state state ...". "accepted" starts with the legal documents accepted,
# "first-start" with a settings folder the app has never seen.
sessions=(
    "accepted:default scale-70 scale-80 scale-90 scale-110 scale-120 not-available singer-menu singing-style-menu pitchbend-range-menu settings"
    "first-start:legal-consent"
)

if [[ -z "${LIRAVA_SCREENSHOTS_ON_DISPLAY:-}" ]]; then
    if ((build_first)); then
        bash scripts/setup.sh
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
        cmake --build "$build" --parallel "$(nproc)" \
            --target LiravaBeta_Standalone LiravaBeta_VST3 lirava_demo_voice lirava_test_host
    fi
    for tool in xvfb-run xdotool import; do
        command -v "$tool" > /dev/null || { echo "screenshots: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
    done
    # A screen of its own, whatever display the caller has.
    exec env LIRAVA_SCREENSHOTS_ON_DISPLAY=1 LIRAVA_BUILD_DIR="$build" LIRAVA_SCREENSHOT_DIR="$out" \
        xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --no-build "$@"
fi

app="${LIRAVA_STANDALONE_APP:-$build/LiravaBeta_artefacts/RelWithDebInfo/Standalone/Lirava Beta}"
[[ -x "$app" ]] || { echo "screenshots: $app is not built" >&2; exit 1; }
voicebanks="${LIRAVA_DEMO_VOICEBANK:-$build/demo-voicebank}"
[[ -d "$voicebanks" ]] || "$build/tools/lirava_demo_voice" "$voicebanks" > /dev/null

work="$(mktemp -d)"
app_pid=""
cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2> /dev/null && wait "$app_pid" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"

wanted=("$@")
is_wanted() {
    ((${#wanted[@]} == 0)) && return 0
    local s
    for s in "${wanted[@]}"; do [[ "$s" == "$1" ]] && return 0; done
    return 1
}

#------------------------------------------------------------------------------
# Window and pointer helpers. Positions are in the window's own pixels.
window=""

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep "${3:-0.4}"; }
hover() { xdotool mousemove --window "$window" "$1" "$2"; sleep "${3:-0.4}"; }

# Waits until the window's content (the editor) has the size given.
wait_for_size() {
    local w="$1" h="$2"
    for _ in $(seq 50); do
        local size
        size="$(xdotool getwindowgeometry --shell "$window" | awk -F= '/WIDTH|HEIGHT/ { printf "%s ", $2 }')"
        # The frame adds 8 pixels across and the title and menu bars 58 down.
        [[ "$size" == "$((w + 8)) $((h + 58)) " ]] && return 0
        sleep 0.1
    done
    echo "screenshots: the window did not reach ${w} x ${h} (it is $size)" >&2
    return 1
}

shot() {
    sleep 0.5
    import -window "$window" "$out/$1.png"
    echo "screenshots: $out/$1.png"
}

# The menu bar: "Menu" > "View Scaling" > one of the six scales (rows 21 pixels apart).
choose_scale() {
    local index
    case "$1" in 70) index=0 ;; 80) index=1 ;; 90) index=2 ;; 100) index=3 ;; 110) index=4 ;; 120) index=5 ;; esac
    click 36 42
    hover 60 88
    hover 205 88
    click 205 $((87 + 21 * index))
}

# The developer menu's editor-state inspector, the tree selected, one switch clicked, closed again.
# Rows of the inspector's property panel are 25 pixels apart from y 440, in the editor state's order.
toggle_editor_state_switch() {
    local row="$1"
    click 96 42
    hover 130 67
    hover 450 67
    click 500 129 1
    local inspector
    inspector="$(xdotool search --sync --name "^ValueTree Inspector - lirava_editor$" | head -1)"
    xdotool mousemove --window "$inspector" 60 36 click 1
    sleep 0.5
    xdotool mousemove --window "$inspector" 313 $((440 + 25 * row)) click 1
    sleep 0.3
    xdotool mousemove --window "$inspector" 585 14 click 1
    sleep 0.3
    # The app's window active again, as a person returning to it sees it.
    xdotool windowfocus "$window"
    sleep 0.3
}

#------------------------------------------------------------------------------
# The states.
shoot_default() { shot default; }

shoot_scale() {
    choose_scale "$1"
    wait_for_size $((780 * $1 / 100)) $((664 * $1 / 100))
    shot "scale-$1"
    choose_scale 100
    wait_for_size 780 664
}
shoot_scale-70() { shoot_scale 70; }
shoot_scale-80() { shoot_scale 80; }
shoot_scale-90() { shoot_scale 90; }
shoot_scale-110() { shoot_scale 110; }
shoot_scale-120() { shoot_scale 120; }

# IsShowNotAvailableScreen is row 10: what a host that is not supported shows.
shoot_not-available() {
    toggle_editor_state_switch 10
    shot not-available
    toggle_editor_state_switch 10
}

shoot_legal-consent() { shot legal-consent; }

# The list menus, opened with a click on their control (the singer and singing-style drop-downs,
# the pitchbend range's number) and closed again by a click on the header beside them (left of the
# standalone's timecode, which takes its own clicks).
shoot_menu() {
    click "$1" "$2" 0.8
    shot "$3"
    click 250 80
}
shoot_singer-menu() { shoot_menu 182 436 singer-menu; }
shoot_singing-style-menu() { shoot_menu 203 480 singing-style-menu; }
shoot_pitchbend-range-menu() { shoot_menu 290 611 pitchbend-range-menu; }

# The settings window, opened with the header's settings button: its column at the top and
# scrolled to its end with the wheel over a description, then closed with its close button.
shoot_settings() {
    click 632 80 0.8
    shot settings-top
    local _
    for _ in $(seq 12); do xdotool mousemove --window "$window" 358 240 click 5; done
    shot settings-bottom
    click 501 153
}

#------------------------------------------------------------------------------
# The developer tools, each opened from the menu bar of the app's window with the pointer, one
# screenshot of its own window, which is then closed (hidden) with its close button so that the
# next one starts from the app's window alone. A session of their own, on the accepted settings.
sessions+=("accepted:devtools-debug-menu devtools-transport-emulator devtools-plugin-parameters devtools-public-parameter-tree devtools-private-parameter-tree devtools-editor-state-tree devtools-profiler-state-tree devtools-component-inspector devtools-system-information devtools-voicebank-loading devtools-sequence-previewer")

# The menu bar's items (transport_item, debug_item, debug_tool_item).
source "$root/scripts/app-menus.sh"

# Waits for the tool window of the given title, clicks it at the points given ("x,y", in its own
# pixels), shoots it and closes it with its close button (the rightmost of its title bar's buttons).
devtools_shoot_window() {
    local title="$1" name="$2" tool="" point
    shift 2
    tool="$(timeout 20 xdotool search --sync --name "^${title}\$" | head -1)" || true
    [[ -n "$tool" ]] || { echo "screenshots: the window \"$title\" did not appear" >&2; exit 1; }
    sleep 0.8
    for point in "$@"; do
        xdotool mousemove --window "$tool" "${point%,*}" "${point#*,}" click 1
        sleep 0.4
    done
    import -window "$tool" "$out/$name.png"
    echo "screenshots: $out/$name.png"
    local width
    width="$(xdotool getwindowgeometry --shell "$tool" | awk -F= '/WIDTH/ { print $2 }')"
    xdotool mousemove --window "$tool" $((width - 15)) 14 click 1
    sleep 0.4
    xdotool windowfocus "$window"
    sleep 0.3
}

# The app's window with its open menus, which are windows of their own: the screen's pixels over
# the window's area.
devtools_shot_with_menus() {
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$window")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$1.png"
    echo "screenshots: $out/$1.png"
}

devtools_close_menus() {
    xdotool key Escape
    sleep 0.2
    xdotool key Escape
    sleep 0.3
}

shoot_devtools-debug-menu() {
    debug_tools_menu
    devtools_shot_with_menus devtools-debug-menu
    devtools_close_menus
}

# The emulator switched on and playing: the submenu shows both ticks and the timecode "(playing)";
# then both switched off again.
shoot_devtools-transport-emulator() {
    transport_item "$transport_active"
    transport_item "$transport_playing"
    transport_menu
    devtools_shot_with_menus devtools-transport-emulator
    click 230 "$transport_playing" 0.5
    transport_item "$transport_active"
}

shoot_devtools-plugin-parameters() { debug_tool_item 0; devtools_shoot_window "Plugin Parameters" devtools-plugin-parameters; }
# The inspectors with their root selected (its properties in the panel below), the parameter tree
# opened by its arrow.
shoot_devtools-public-parameter-tree() {
    debug_tool_item 1
    devtools_shoot_window "ValueTree Inspector - Parameters" devtools-public-parameter-tree 10,36 60,36
}
shoot_devtools-private-parameter-tree() {
    debug_tool_item 2
    devtools_shoot_window "ValueTree Inspector - lirava_private" devtools-private-parameter-tree 10,36 60,36
}
shoot_devtools-editor-state-tree() {
    debug_tool_item 3
    devtools_shoot_window "ValueTree Inspector - lirava_editor" devtools-editor-state-tree 60,36
}
shoot_devtools-profiler-state-tree() {
    debug_tool_item 4
    devtools_shoot_window "ValueTree Inspector - lirava_profiler" devtools-profiler-state-tree 60,36
}
shoot_devtools-component-inspector() {
    debug_tool_item 5
    devtools_shoot_window "Component Inspector" devtools-component-inspector 10,68 60,68
}
shoot_devtools-system-information() { debug_tool_item 6; devtools_shoot_window "System Information" devtools-system-information; }
shoot_devtools-voicebank-loading() {
    debug_item "$debug_voicebank_loading"
    devtools_shoot_window "Voice Bank Loading" devtools-voicebank-loading
}
# The previewer filled with the built-in test sequence.
shoot_devtools-sequence-previewer() {
    debug_item "$debug_test_sequence"
    debug_item "$debug_sequence_previewer"
    devtools_shoot_window "Sequence Storage Previewer" devtools-sequence-previewer
}

#------------------------------------------------------------------------------
start_app() {
    local settings="$work/settings-$1"
    mkdir -p "$settings" "$work/home"
    if [[ "$1" == accepted ]]; then
        LIRAVA_SETTINGS_DIR="$settings" "$build/tools/lirava_test_host" --accept-documents --length 0.01 \
            --out "$work/accept.wav" > /dev/null
    fi
    HOME="$work/home" LIRAVA_VOICEBANK_ROOT="$voicebanks" LIRAVA_SETTINGS_DIR="$settings" "$app" > "$work/app.log" 2>&1 &
    app_pid=$!
    window="$(timeout 30 xdotool search --sync --name "^Lirava Beta$" | head -1)"
    [[ -n "$window" ]] || { echo "screenshots: the app's window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
    wait_for_size 780 664
    # The voicebank scan and the first fade-ins.
    sleep 2
}

stop_app() {
    kill "$app_pid" 2> /dev/null || true
    wait "$app_pid" 2> /dev/null || true
    app_pid=""
}

for session in "${sessions[@]}"; do
    kind="${session%%:*}"
    read -r -a states <<< "${session#*:}"
    todo=()
    for state in "${states[@]}"; do is_wanted "$state" && todo+=("$state"); done
    ((${#todo[@]})) || continue

    start_app "$kind"
    for state in "${todo[@]}"; do "shoot_$state"; done
    stop_app
done
