# Shared helpers of the quillpack command-line tests (sourced, not run).
# Environment (set by ctest): QUILLPACK, QUILL_SOURCE_DIR.
set -u
: "${QUILLPACK:?QUILLPACK must name the quillpack binary}"
: "${QUILL_SOURCE_DIR:?QUILL_SOURCE_DIR must name the source tree}"
PACKTOOL="$QUILL_SOURCE_DIR/tests/cli/packtool.py"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILURES=0

fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

# expect_exit WANT WHAT COMMAND...: runs COMMAND, output to $WORK/stdout and
# $WORK/stderr, and checks the exit code. A failing command must say exactly one
# line on stderr, beginning with "quillpack: ".
expect_exit() {
    local want=$1 what=$2
    shift 2
    "$@" >"$WORK/stdout" 2>"$WORK/stderr"
    local got=$?
    if [ "$got" -ne "$want" ]; then
        fail "$what: exit $got, expected $want"
        sed 's/^/    /' "$WORK/stdout" "$WORK/stderr" >&2
        return 1
    fi
    if [ "$want" -ne 0 ]; then
        if [ "$(wc -l <"$WORK/stderr")" -ne 1 ] || ! grep -q '^quillpack: ' "$WORK/stderr"; then
            fail "$what: stderr is not one 'quillpack: ' line"
            sed 's/^/    /' "$WORK/stderr" >&2
            return 1
        fi
    fi
    return 0
}

# make_stub FILE N: a stand-in stub of N + 2 bytes, a bare Windows GUI
# program header and zeros; verify, list and extract never run it.
make_stub() {
    python3 "$PACKTOOL" stub "$1" $(($2 + 2))
}

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES failure(s)" >&2
        exit 1
    fi
    echo "all passed"
}
