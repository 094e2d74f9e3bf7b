#!/usr/bin/env bash
# Builds (once per machine) the Debian i386 guest that runs the 32-bit stub,
# and prints the folder that holds it: vmlinuz, initrd.img, root.img.
#
#   guest-image.sh            build if missing or if the recipe changed
#   guest-image.sh --path     only print where the image for this recipe lives
#
# Everything comes from Debian packages, from the mirror this machine's own
# apt sources name: debootstrap's first stage runs here, the second stage
# inside qemu-system-i386 on the guest's first boot. The kernel and busybox
# (for the initramfs) are i386 packages fetched from the same, signed,
# package index that debootstrap checked.
#
# Cache: $QUILL_GUEST_CACHE (default /var/cache/quillset/i386-guest)/<recipe
# hash>. The hash covers the files of this folder that make the image and the
# mirror and suite, so any change to them builds a new image.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache_root=${QUILL_GUEST_CACHE:-/var/cache/quillset/i386-guest}

# The packages the guest needs beyond minbase: 32-bit Wine and a virtual
# display. Screenshots are taken by the test driver itself (GDI), so no
# image tool is needed in the guest.
guest_packages=wine32,libwine,xvfb,xauth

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
if [ "${1:-}" = --path ]; then echo "$image"; exit 0; fi
if [ -f "$image/ready" ]; then echo "$image"; exit 0; fi

mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9
if [ -f "$image/ready" ]; then echo "$image"; exit 0; fi
for tool in debootstrap qemu-system-i386 cpio mke2fs dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "guest-image: $tool is missing (run scripts/bootstrap.sh)" >&2; exit 1; }
done

started=$(date +%s)
work=$cache_root/build-$recipe
log() { echo "guest-image: [$(( $(date +%s) - started ))s] $*" >&2; }

# ------------------------------------------------------------ first stage
# (Kept from an interrupted build of the same recipe: it only downloads and
# unpacks.)
rootfs=$work/rootfs
if [ ! -f "$work/first-stage.done" ]; then
    rm -rf "$work"
    mkdir -p "$work"
    log "first stage: debootstrap --arch=i386 --foreign $suite from $mirror"
    debootstrap --arch=i386 --foreign --variant=minbase --include="$guest_packages" \
        --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
        "$suite" "$rootfs" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
    touch "$work/first-stage.done"
fi
rm -rf "$work/kernel" "$work/busybox" "$work/initrd" "$work/debs" "$work/root.img"

# ---------------------------------------------- kernel and busybox for boot
# Their .deb files, located and checked through the index debootstrap
# verified against the release's signature.
index=$(ls "$rootfs"/var/lib/apt/lists/*_dists_${suite}_main_binary-i386_Packages 2>/dev/null | head -n 1)
[ -n "$index" ] || index=$(ls "$rootfs"/var/lib/apt/lists/*main_binary-i386_Packages | head -n 1)
fetch_deb() {  # fetch_deb PACKAGE -> path of the downloaded, checked .deb
    local info
    info=$(python3 - "$index" "$1" <<'EOF'
import sys
index, wanted = sys.argv[1], sys.argv[2]
packages = {}
for stanza in open(index, encoding='utf-8').read().split('\n\n'):
    fields = {}
    for line in stanza.splitlines():
        if line and not line[0].isspace() and ':' in line:
            key, value = line.split(':', 1)
            fields[key] = value.strip()
    if 'Package' in fields:
        packages[fields['Package']] = fields
name = wanted
# A meta package (linux-image-686) names the real one in its Depends.
if name == 'linux-image-686':
    name = packages[name]['Depends'].split(',')[0].split('(')[0].strip()
p = packages[name]
print(p['Filename'], p['SHA256'])
EOF
)
    local file=${info% *} sum=${info#* }
    local dest=$work/debs/$(basename "$file")
    mkdir -p "$work/debs"
    wget -q -O "$dest" "$mirror/$file"
    echo "$sum  $dest" | sha256sum -c --quiet >&2
    echo "$dest"
}
log "kernel and busybox (i386)"
kernel_deb=$(fetch_deb linux-image-686)
busybox_deb=$(fetch_deb busybox-static)
dpkg-deb -x "$kernel_deb" "$work/kernel"
dpkg-deb -x "$busybox_deb" "$work/busybox"
kver=$(ls "$work/kernel/lib/modules" | head -n 1)
cp "$work/kernel/boot/vmlinuz-$kver" "$work/vmlinuz"

# --------------------------------------------------------------- initramfs
# busybox, the modules for virtio disks, ext4 and 9p (with what they depend
# on, in load order), and our init.
initrd=$work/initrd
mkdir -p "$initrd"/{bin,dev,proc,sys,root,modules}
cp "$work/busybox/bin/busybox" "$initrd/bin/busybox"
cp "$here/guest-init" "$initrd/init"
chmod 755 "$initrd/init" "$initrd/bin/busybox"
python3 - "$work/kernel/lib/modules/$kver" "$initrd/modules" <<'EOF'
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

# ------------------------------------------------------------ second stage
cp "$here/guest-setup.sh" "$rootfs/quill-setup.sh"
chmod 755 "$rootfs/quill-setup.sh"
# dpkg need not wait for each file to reach the disk: the image is
# rebuilt from scratch if its build fails.
mkdir -p "$rootfs/etc/dpkg/dpkg.cfg.d"
echo force-unsafe-io >"$rootfs/etc/dpkg/dpkg.cfg.d/quill-unsafe-io"
log "disk image"
mke2fs -q -t ext4 -L quillroot -d "$rootfs" "$work/root.img" 6G
log "second stage inside qemu-system-i386 (console: $work/second-stage.log)"
timeout --signal=KILL "${QUILL_GUEST_BUILD_LIMIT:-5400}" \
    qemu-system-i386 -m 2048 -smp "${QUILL_GUEST_CPUS:-2}" -accel tcg,thread=multi -nographic -no-reboot \
    -kernel "$work/vmlinuz" -initrd "$work/initrd.img" \
    -append "console=ttyS0 quill=build panic=1 quiet" \
    -drive file="$work/root.img",format=raw,if=virtio \
    -nic none </dev/null >"$work/second-stage.log" 2>&1 || true
if ! grep -q 'QUILL-IMAGE-READY' "$work/second-stage.log"; then
    log "the second stage did not finish; last lines of its console:"
    tail -n 40 "$work/second-stage.log" >&2
    exit 1
fi
rm -rf "$work/kernel" "$work/busybox" "$work/initrd" "$work/debs" "$rootfs"
log "done"
echo "$(( $(date +%s) - started ))" >"$work/build-seconds"
touch "$work/ready"
rm -rf "$image"
mv "$work" "$image"
echo "$image"
