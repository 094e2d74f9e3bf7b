# Shared Wine set-up for Windows tests; source it from bash.
#   quill_wine_prefix_init     make (once) and select the run's prefix
#   quill_wine_fresh_prefix D  copy the run's prefix to D and select D
QUILL_WINE64=${QUILL_WINE64:-/usr/lib/wine/wine64}
_quill_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers, and no menu entries or icons on the Linux side
# for the shortcuts the tests create.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}

quill_wine_prefix_init() {
    export WINEPREFIX=${QUILL_WINEPREFIX:-$_quill_repo/build/wineprefix}
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$(dirname "$WINEPREFIX")"
        local lock="$WINEPREFIX.lock"
        (
            flock 9
            if [ ! -f "$WINEPREFIX/system.reg" ]; then
                "$QUILL_WINE64" wineboot -i >/dev/null 2>&1 || true
                /usr/lib/wine/wineserver -w || true
                # The user folders (Desktop, Documents, ...) link to the real
                # home folder; what the tests install must stay in the prefix.
                local f
                for f in "$WINEPREFIX"/drive_c/users/*/*; do
                    if [ -L "$f" ]; then rm "$f" && mkdir "$f"; fi
                done
            fi
        ) 9>"$lock"
    fi
}

quill_wine_fresh_prefix() {
    quill_wine_prefix_init
    local dest=$1
    rm -rf "$dest"
    cp -a "$WINEPREFIX" "$dest"
    export WINEPREFIX=$dest
}
