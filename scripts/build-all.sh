# Configures and builds the named presets (native, win32, win64, fuzz).
# Source it from bash, then call: quill_build PRESET...
quill_build() {
    local preset
    for preset in "$@"; do
        echo "== build $preset"
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" -j "$(nproc)"
    done
}
