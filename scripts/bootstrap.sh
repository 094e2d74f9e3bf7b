#!/usr/bin/env bash
# Installs everything a fresh Debian machine lacks to build and test Quillset.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

pkgs=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev
  mingw-w64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  wine64 xvfb imagemagick x11-utils
  zlib1g-dev liblzma-dev liblz4-dev libssl-dev openssl osslsigncode
  lzma-dev xz-utils zstd gzip p7zip-full   # 7z: the size reference in bench/codecs.sh
  python3 time linux-perf   # perf: profiling the extraction path
  qemu-system-x86 mmdebstrap cpio e2fsprogs   # the i686 lane (tests/i686)
)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "bootstrap: all build and test packages present"
