#!/usr/bin/env bash
# Runs one Windows program under wine64 in the test run's prefix.
#
# The prefix is made once per test run (QUILL_WINEPREFIX, default
# build/wineprefix beside the build folders) and reused by every case; making
# one takes several seconds. A test that needs a pristine prefix copies it with
# `quill_wine_fresh_prefix` from wine-env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
quill_wine_prefix_init
exec "$QUILL_WINE64" "$@"
