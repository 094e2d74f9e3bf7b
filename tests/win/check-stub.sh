#!/usr/bin/env bash
# Structural checks of a built stub: a Windows GUI executable for the
# expected machine, statically linked, whose import table names only known
# DLLs, with a load-configuration directory that limits their search to the
# system folder.
set -euo pipefail
exe=$1 arch=$2 scope=${3:-machine}
case $arch in
    i386) prefix=i686-w64-mingw32; want='file format pei-i386'; manifest_arch=x86; dependent_flags_at=54 ;;
    x86-64) prefix=x86_64-w64-mingw32; want='file format pei-x86-64'; manifest_arch=amd64; dependent_flags_at=78 ;;
    *) echo "unknown architecture $arch"; exit 2 ;;
esac
[ -f "$exe" ] || { echo "missing $exe"; exit 1; }
header=$("$prefix-objdump" -f "$exe")
private=$("$prefix-objdump" -p "$exe")
grep -q "$want" <<<"$header" || { echo "$exe is not $want"; exit 1; }
grep -q 'Subsystem.*(Windows GUI)' <<<"$private" || { echo "$exe is not a GUI program"; exit 1; }
# The import table: only DLLs that every supported Windows (7 and later)
# lists among its known DLLs, which the loader takes from the system folder
# whatever lies beside the program. Everything else (the common controls,
# bcrypt) is loaded at run time from the system folder
# (services/systemlibrary.h), shell32 included: it is loaded on first use
# (setup/delayload.cpp), after WinMain has limited the search, because some
# systems look for the DLLs it imports in turn beside the program.
dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$private" | tr 'A-Z' 'a-z' | sort -u)
for dll in $dlls; do
    case $dll in
        kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|ole32.dll|msvcrt.dll) ;;
        *) echo "$exe imports $dll, which is not a known DLL"; exit 1 ;;
    esac
done
# shell32's delay-load slots point at their thunks in the code: a link that
# drops the thunks leaves slots that send the first call to address 0.
python3 "$(dirname "$0")/../../tools/delayslots.py" "$exe" shell32.dll || exit 1
# The load-configuration directory (setup/loadconfig.cpp), whose
# DependentLoadFlags are LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800).
read -r config_rva config_size < <(sed -n 's/^Entry a \([0-9a-f]*\) \([0-9a-f]*\) Load Configuration Directory.*/\1 \2/p' <<<"$private")
[ -n "${config_rva:-}" ] && [ $((16#$config_size)) -gt $dependent_flags_at ] ||
    { echo "$exe: no load-configuration directory"; exit 1; }
base=$(sed -n 's/^ImageBase\s*\([0-9a-f]*\)$/\1/p' <<<"$private")
at=$((16#$base + 16#$config_rva + dependent_flags_at))
word=$("$prefix-objdump" -s --start-address=$at --stop-address=$((at + 2)) "$exe" |
       sed -n "s/^ *0*$(printf '%x' $at) \([0-9a-f]\{4\}\) .*/\1/p")
[ "$word" = 0008 ] ||
    { echo "$exe: DependentLoadFlags are [${word:-missing}], not 0x800 (LOAD_LIBRARY_SEARCH_SYSTEM32)"; exit 1; }
# The manifest: common controls 6 for this machine type, the scope's
# execution level (elevation for machine scope, none for user scope), and
# DPI awareness.
manifest=$(strings -n 8 "$exe" | sed -n '/<assembly/,/<\/assembly>/p')
grep -q "Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"$manifest_arch\"" <<<"$manifest" ||
    { echo "$exe: no common controls 6.0.0.0 dependency for $manifest_arch in its manifest"; exit 1; }
case $scope in
    machine) level=requireAdministrator ;;
    user) level=asInvoker ;;
    *) echo "unknown scope $scope"; exit 2 ;;
esac
grep -q "requestedExecutionLevel level=\"$level\"" <<<"$manifest" ||
    { echo "$exe: its manifest does not ask for $level"; exit 1; }
grep -q '<dpiAwareness[^>]*>PerMonitorV2, System</dpiAwareness>' <<<"$manifest" &&
    grep -q '<dpiAware[^>]*>true</dpiAware>' <<<"$manifest" ||
    { echo "$exe: its manifest does not declare per-monitor (v2) and system DPI awareness"; exit 1; }
# The stub marker, by which quillpack tells a Quillset stub from any other
# Windows program (package/stubmarker.h).
marker=$(sed -n 's/.*kStubMarker = "\(.*\)";.*/\1/p' "$(dirname "$0")/../../package/stubmarker.h")
[ -n "$marker" ] && grep -aqF "$marker" "$exe" || { echo "$exe: no stub marker"; exit 1; }
# The stub starts without the C runtime's start-up code (setup/entry.cpp), so
# nothing may rely on its run-time relocation fix-ups: the link map, when
# there is one beside the program, must show an empty list of them.
map=${exe%.exe}.map
if [ -f "$map" ]; then
    grep -Eq '^ +0x0+ +__rt_psrelocs_size = ' "$map" ||
        { echo "$exe: the link needs run-time pseudo-relocations, which its entry does not apply"; exit 1; }
fi
echo "$exe: $want, GUI, $(stat -c %s "$exe") bytes, imports: $(echo $dlls), DependentLoadFlags 0x800"
