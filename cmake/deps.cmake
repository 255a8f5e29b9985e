# Libraries from the system, linked where they are used.
# libfuse3 (i386, found with the top-level PKG_CONFIG_LIBDIR): the launcher's
# --usb-mount view of the drive lives in fl_sim (sim/launcher/usb_mount.cpp).
pkg_check_modules(FUSE3 REQUIRED IMPORTED_TARGET fuse3)
target_link_libraries(fl_sim PUBLIC PkgConfig::FUSE3)

# Mbed TLS's crypto library (hashlib's digests through its PSA interface)
# and zlib (zlib.decompress's inflate), i386 builds from the system found by
# cmake/libmodules.cmake, linked into the firmware core. Mbed TLS 2.28 ships
# no pkg-config file.
fl_link_library_modules(fl_core)
