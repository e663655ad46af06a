#!/usr/bin/env bash
# Puts the embedded fonts into .cache/fonts/ under their resource names, from the pinned npm
# package and the Debian package that ui/kit/resources/fonts/fonts.txt names, and checks every file
# against the SHA-256 sum recorded there. Fetches nothing when the cache already holds the right files.
set -euo pipefail
cd "$(dirname "$0")/.."
manifest=ui/kit/resources/fonts/fonts.txt
cache="${LIRAVA_FONT_CACHE:-$PWD/.cache/fonts}"
mkdir -p "$cache"

package="$(awk '$1 == "npm-package" { print $2 }' "$manifest")"
npm_dir="$cache/npm"
npm_root="$npm_dir/node_modules/${package%@*}"

fonts_ok() {
    awk '!/^#/ && NF == 3 { print $2 "  " $1 }' "$manifest" | (cd "$cache" && sha256sum --check --quiet --strict > /dev/null 2>&1)
}

if fonts_ok; then
    exit 0
fi

if grep -q '^[^#].* npm:' "$manifest" && [ ! -d "$npm_root" ]; then
    if ! command -v npm > /dev/null; then
        echo "fonts: npm is missing (scripts/setup.sh installs it)" >&2
        exit 1
    fi
    echo "fonts: installing $package into $npm_dir"
    npm install --prefix "$npm_dir" --ignore-scripts --no-audit --no-fund --no-package-lock --no-save \
        "$package" > /dev/null
fi

status=0
while read -r name sum source; do
    case "$name" in ''|'#'*|npm-package) continue ;; esac
    case "$source" in
        npm:*) from="$npm_root/${source#npm:}" ;;
        deb:*) from="${source#deb:}" ;;
        *) echo "fonts: $manifest: unknown source '$source' for $name" >&2; exit 1 ;;
    esac
    if [ ! -f "$from" ]; then
        echo "fonts: $name: $from is missing" >&2
        status=1
        continue
    fi
    actual="$(sha256sum "$from" | cut -d' ' -f1)"
    if [ "$actual" != "$sum" ]; then
        echo "fonts: $name: SHA-256 mismatch for $from" >&2
        echo "fonts:   expected $sum" >&2
        echo "fonts:   found    $actual" >&2
        status=1
        continue
    fi
    cp "$from" "$cache/$name"
done < "$manifest"

if [ "$status" -ne 0 ]; then
    echo "fonts: the fonts in $cache are not the recorded ones; the build will not embed them" >&2
    exit 1
fi
echo "fonts: $cache holds the checked fonts"
