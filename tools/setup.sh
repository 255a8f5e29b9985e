#!/bin/sh
# Installs the Debian packages the build and the tests need, and nothing else.
# Run by `make run` and `make test`; when everything is present it only checks
# and says so. The firmware is a 32-bit program, so the libraries it links come
# from the i386 architecture, which is added when missing; the board's own
# Cortex-M33 build needs the Arm cross toolchain and QEMU.
set -eu

HOST_PKGS="g++ g++-multilib cmake make python3 pkg-config mtools dosfstools exfatprogs fuse3 python3-msgpack openssl"
# The Cortex-M33 image (build/m33) and the emulated board its tests run on.
M33_PKGS="gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-system-arm"
I386_PKGS="libmbedtls-dev:i386 zlib1g-dev:i386 libfuse3-dev:i386 libpng-dev:i386 libgtest-dev:i386 libbenchmark-dev:i386"

missing=""
for p in $HOST_PKGS $M33_PKGS $I386_PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    echo "setup: all required packages are present"
    exit 0
fi

echo "setup: installing:$missing"
SUDO=""
if [ "$(id -u)" != 0 ]; then
    SUDO="sudo"
fi
case " $(dpkg --print-foreign-architectures | tr '\n' ' ') " in
    *" i386 "*) ;;
    *) echo "setup: adding the i386 architecture"; $SUDO dpkg --add-architecture i386 ;;
esac
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
echo "setup: done"
