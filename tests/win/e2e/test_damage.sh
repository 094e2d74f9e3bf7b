#!/usr/bin/env bash
# Damaged installers: a flipped byte in the installer program, the archive,
# the licence or the configuration block, a file cut short, and a signed file
# whose certificate table was cut off. Each shows one error box before any
# page, and nothing is written.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin damage

PACKTOOL=$QUILL_SOURCE_DIR/tests/cli/packtool.py
DAMAGED="This installer is damaged or incomplete. Nothing was installed; please download it again."

src=$E2E_WORK/src
cp "$QUILL_RECORDER" "$src/dmg.exe"
printf 'Licence of the damage sample.\r\n' >"$src/licence.txt"
head -c 100000 /dev/urandom >"$src/data.bin"
printf '[program]\nname = Quill Damage\nmain = dmg.exe\nlicence = licence.txt\n[files]\ndmg.exe = .\ndata.bin = .\n' \
    >"$src/damage.qsp"
good=$E2E_WORK/good.exe
pack "$src/damage.qsp" "$good"
python3 "$PACKTOOL" sign "$good" "$E2E_WORK/signed.exe" 1500 || die "signing"

# the package patched | the damage | shot name
cases=(
    "good.exe|flip_stub|01-stub"
    "good.exe|flip_archive|"
    "good.exe|flip_licence|"
    "good.exe|flip_config|"
    "good.exe|cut_end|02-cut"
    "signed.exe|flip_archive|"
    "signed.exe|cut_certificate|03-certificate-cut"
)
for c in "${cases[@]}"; do
    IFS='|' read -r from name shotname <<<"$c"
    bad=$E2E_WORK/$name-$from
    python3 "$PACKTOOL" patch "$E2E_WORK/$from" "$bad" "$name" || { fail "$from $name: patching"; continue; }
    start_app "$bad"
    expect_eq "$from $name" "$DAMAGED" "$(drive wait-box Error 60)"
    [ -n "$shotname" ] && shot "$shotname"
    try_drive wait-window QuillsetWizard 0 && fail "$from $name: the wizard shows"
    drive box-click Error 1
    wait_app 30
    expect_gone 'C:\Program Files\Quill Damage'
    expect_gone 'C:\windows\quillui.exe'
    expect_no_key "$APP_PATHS\\dmg.exe"
    expect_no_key "$UNINSTALL\\Quill Damage"
done

# The undamaged installers still start.
for from in good.exe signed.exe; do
    start_app "$E2E_WORK/$from"
    drive wait-window QuillsetWizard 60 :: wait-page welcomepage
    drive click cancel
    expect_eq "$from: cancel question" "Are you sure you want to cancel this installation?" "$(drive wait-box Warning 30)"
    drive box-click Warning 6
    wait_app 30
done
