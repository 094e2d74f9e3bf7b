#!/usr/bin/env bash
# Builds (once per machine) the Debian i386 guest that runs the 32-bit stub,
# if it is missing or its recipe changed, and prints the folder that holds it:
# vmlinuz, initrd.img, root.img and build-times.
#
# Everything comes from Debian packages, from the mirror this machine's own
# apt sources name. The root file system is put together here without
# running any i386 code: mmdebstrap unpacks the packages (no package script
# runs), and the few set-up steps that matter are done by hand (the library
# cache, the users, a few command names). Only Wine's prefix has to be made
# by Wine itself: the guest boots once to make it, and it is kept in the
# image. The build's stages and their times go to build-times.
#
# Cache: $QUILL_GUEST_CACHE (default /var/cache/quillset/i386-guest)/<recipe
# hash>. The hash covers the files of this folder that make the image and the
# mirror and suite, so any change to them builds a new image.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache_root=${QUILL_GUEST_CACHE:-/var/cache/quillset/i386-guest}

# What the guest runs: 32-bit Wine, a virtual display, the fonts' cache tool,
# the shell tools of the lane's scripts, and the kernel and busybox for its
# boot (taken out of the root file system again). Screenshots are taken by
# the test driver itself (GDI), so no image tool is needed.
guest_packages=wine32,libwine,xvfb,fontconfig,base-files,base-passwd,libc-bin,dash,bash,coreutils,util-linux
guest_packages+=,sed,grep,findutils,diffutils,linux-image-686,busybox-static

# ------------------------------------------------------------------ mirror
# The first Debian archive of this machine's apt sources that carries the
# release itself (not -updates or -security), and the release's code name.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mirror=$(python3 - "$suite" <<'EOF'
import glob, sys
suite = sys.argv[1]
found = []
for path in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
    for stanza in open(path).read().split('\n\n'):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith('#') or ':' not in line:
                continue
            key, value = line.split(':', 1)
            fields[key.strip().lower()] = value.strip()
        if 'deb' in fields.get('types', '').split() and suite in fields.get('suites', '').split() \
                and 'main' in fields.get('components', '').split():
            found += fields.get('uris', '').split()
for path in ['/etc/apt/sources.list'] + sorted(glob.glob('/etc/apt/sources.list.d/*.list')):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        words = [w for w in line.split('#')[0].split() if not w.startswith('[')]
        if len(words) >= 4 and words[0] == 'deb' and words[2] == suite and 'main' in words[3:]:
            found.append(words[1])
if not found:
    sys.exit('no apt source names the %s release with its main component' % suite)
print(found[0].rstrip('/'))
EOF
)

recipe=$( (cat "$here/guest-image.sh" "$here/guest-init" "$here/guest-setup.sh"; echo "$mirror $suite $guest_packages") |
          sha256sum | cut -c1-16)
image=$cache_root/$recipe
if [ -f "$image/ready" ]; then echo "$image"; exit 0; fi

mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9
if [ -f "$image/ready" ]; then echo "$image"; exit 0; fi
for tool in mmdebstrap ldconfig qemu-system-i386 cpio mke2fs; do
    command -v "$tool" >/dev/null || { echo "guest-image: $tool is missing (run scripts/bootstrap.sh)" >&2; exit 1; }
done

work=$cache_root/build-$recipe
rm -rf "$work"
mkdir -p "$work"
started=$(date +%s)
stage_started=$started
stage_name=
log() { echo "guest-image: [$(( $(date +%s) - started ))s] $*" >&2; }
stage() {  # stage NAME: ends the running stage (its time into build-times) and starts NAME
    local now
    now=$(date +%s)
    [ -n "$stage_name" ] && echo "$stage_name=$((now - stage_started))" >>"$work/build-times"
    stage_name=$1
    stage_started=$now
    [ -n "$1" ] && log "stage $1"
    return 0
}

# ------------------------------------------------------------ the packages
rootfs=$work/rootfs
stage packages
log "mmdebstrap --variant=extract, i386, $suite from $mirror"
mmdebstrap --variant=extract --architectures=i386 --include="$guest_packages" --mode=root \
    "$suite" "$rootfs" "$mirror" >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 30 "$work/mmdebstrap.log" >&2; exit 1; }

# ------------------------------------------------- kernel, busybox, initramfs
stage initramfs
kver=$(ls "$rootfs/lib/modules" | head -n 1)
cp "$rootfs/boot/vmlinuz-$kver" "$work/vmlinuz"
# busybox, the modules for virtio disks, ext4 and 9p (with what they depend
# on, in load order), and our init.
initrd=$work/initrd
mkdir -p "$initrd"/{bin,dev,proc,sys,root,modules}
cp "$rootfs/bin/busybox" "$initrd/bin/busybox"
cp "$here/guest-init" "$initrd/init"
chmod 755 "$initrd/init" "$initrd/bin/busybox"
python3 - "$rootfs/lib/modules/$kver" "$initrd/modules" <<'EOF'
# No modules.dep in the package (depmod makes it on installation): each
# module names what it needs in its .modinfo strings ("depends=a,b").
import os, re, subprocess, sys
moddir, out = sys.argv[1], sys.argv[2]
paths = {}
for folder, _dirs, files in os.walk(moddir):
    for f in files:
        if '.ko' in f:
            paths[f.split('.ko')[0].replace('-', '_')] = os.path.join(folder, f)
def read(name):
    src = paths[name]
    if src.endswith('.xz'):
        return subprocess.run(['xz', '-dc', src], check=True, capture_output=True).stdout
    if src.endswith('.zst'):
        return subprocess.run(['zstd', '-qdc', src], check=True, capture_output=True).stdout
    return open(src, 'rb').read()
order = []
def add(name):
    if name in order:
        return
    m = re.search(rb'\0depends=([^\0]*)\0', read(name))
    for need in (m.group(1).decode().split(',') if m else []):
        if need:
            add(need.replace('-', '_'))
    order.append(name)
for name in ['virtio_pci', 'virtio_blk', 'crc32c_generic', 'ext4', '9pnet_virtio', '9p']:
    add(name)
with open(os.path.join(out, 'order'), 'w') as f:
    for name in order:
        open(os.path.join(out, name + '.ko'), 'wb').write(read(name))
        f.write(name + '\n')
print(' '.join(order), file=sys.stderr)
EOF
(cd "$initrd" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.img"
rm -rf "$initrd" "$rootfs/boot" "$rootfs/lib/modules"


# ------------------------------------------------- what package scripts do
# The few steps of the packages' own scripts that the guest needs, done here
# by hand: the users and groups, the name service switch, the library cache
# (this machine's ldconfig reads i386 libraries as well), Wine's zlib1.dll
# (made from the MinGW build of zlib, marked as one of Wine's own DLLs, as
# libwine's script makes it), the command names that alternatives would
# link, and the host name. Documentation and translations are left out. The
# fonts' cache is made in the guest (its files are per architecture).
stage configuration
cp "$rootfs/usr/share/base-passwd/passwd.master" "$rootfs/etc/passwd"
cp "$rootfs/usr/share/base-passwd/group.master" "$rootfs/etc/group"
sed 's/:.*/:*:19000:0:99999:7:::/' "$rootfs/etc/passwd" >"$rootfs/etc/shadow"
chmod 640 "$rootfs/etc/shadow"
cp "$rootfs/usr/share/libc-bin/nsswitch.conf" "$rootfs/etc/nsswitch.conf"
ldconfig -r "$rootfs"
zlib=$rootfs/usr/i686-w64-mingw32/lib/zlib1.dll
{ head -c 64 "$zlib"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$zlib"; } \
    >"$rootfs/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll"
ln -sf mawk "$rootfs/usr/bin/awk"
ln -sf which.debianutils "$rootfs/usr/bin/which"
echo quillguest >"$rootfs/etc/hostname"
printf '127.0.0.1\tlocalhost\n127.0.1.1\tquillguest\n' >"$rootfs/etc/hosts"
rm -rf "$rootfs"/usr/share/{doc,man,info,locale} "$rootfs"/var/cache/apt "$rootfs"/var/lib/apt/lists
cp "$here/guest-setup.sh" "$rootfs/quill-setup.sh"
chmod 755 "$rootfs/quill-setup.sh"

stage disk
mke2fs -q -t ext4 -L quillroot -d "$rootfs" "$work/root.img" 4G >&2
rm -rf "$rootfs"

# ------------------------------------------------------------- Wine prefix
stage prefix
log "booting the guest to make the Wine prefix (console: $work/prefix.log)"
timeout --signal=KILL "${QUILL_GUEST_BUILD_LIMIT:-2400}" \
    qemu-system-i386 -m 2048 -smp "${QUILL_GUEST_CPUS:-2}" -accel tcg,thread=multi -nographic -no-reboot \
    -kernel "$work/vmlinuz" -initrd "$work/initrd.img" \
    -append "console=ttyS0 quill=build panic=1 quiet" \
    -drive file="$work/root.img",format=raw,if=virtio \
    -nic none </dev/null >"$work/prefix.log" 2>&1 || true
if ! grep -q 'QUILL-IMAGE-READY' "$work/prefix.log"; then
    log "the guest did not make the prefix; last lines of its console:"
    tail -n 40 "$work/prefix.log" >&2
    exit 1
fi
stage ""
echo "total=$(( $(date +%s) - started ))" >>"$work/build-times"
log "done: $(tr '\n' ' ' <"$work/build-times")"
touch "$work/ready"
rm -rf "$image"
mv "$work" "$image"
echo "$image"
