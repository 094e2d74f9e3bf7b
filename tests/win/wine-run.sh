#!/usr/bin/env bash
# Runs one Windows program under wine64 in a fresh copy of the test run's
# prefix, so that what it installs or registers never reaches the run's
# template prefix (which the other Windows tests copy).
#
# The template is made once per test run (QUILL_WINEPREFIX, default
# build/wineprefix); making one takes several seconds, copying it about two.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
quill_wine_prefix_init
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-wine.XXXXXX")
quill_wine_fresh_prefix "$work/prefix"
"$QUILL_WINE64" "$@"
status=$?
/usr/lib/wine/wineserver -k 2>/dev/null
rm -rf "$work"
exit $status
