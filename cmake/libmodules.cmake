# Modules built on a library from outside the project: hashlib (Mbed TLS's
# crypto library, through its PSA hash interface) and zlib (zlib's inflate).
# Each build decides from whether the library is there for its own target:
# the host build requires both (tools/setup.sh installs the i386 packages);
# the Cortex-M33 image looks in the cross toolchain's folder and leaves a
# module out when its library is missing there, so that importing it finds no
# module. Included by CMakeLists.txt and cmake/m33-image.cmake after the
# core's sources are collected and before fl_core is made; the decision
# reaches the code as FL_HAVE_MBEDTLS / FL_HAVE_ZLIB (0 or 1), which only the
# built-in module table in py/objmodule.cpp reads.

set(FL_LIBRARY_MODULE_DEFINITIONS)
set(FL_LIBRARY_MODULE_LIBRARIES)
set(FL_LIBRARY_MODULE_INCLUDE_DIRS)

# fl_library_module(NAME LIBRARY HEADER MODULE): the module MODULE (its
# sources in shared-bindings/MODULE/ and shared-module/MODULE/) needs
# LIBRARY with HEADER. Sets FL_HAVE_NAME and, when the library is missing,
# drops the module's sources from FL_CORE_SOURCES.
macro(fl_library_module name library header module)
    find_library(FL_${name}_LIBRARY NAMES ${library})
    find_path(FL_${name}_INCLUDE_DIR NAMES ${header})
    if(FL_${name}_LIBRARY AND FL_${name}_INCLUDE_DIR)
        set(FL_HAVE_${name} 1)
        list(APPEND FL_LIBRARY_MODULE_LIBRARIES ${FL_${name}_LIBRARY})
        list(APPEND FL_LIBRARY_MODULE_INCLUDE_DIRS ${FL_${name}_INCLUDE_DIR})
    elseif(NOT FL_M33_IMAGE)
        message(FATAL_ERROR "${module} needs lib${library} and ${header} for the host build: run tools/setup.sh")
    else()
        set(FL_HAVE_${name} 0)
        list(FILTER FL_CORE_SOURCES EXCLUDE REGEX "/shared-(bindings|module)/${module}/")
        message(STATUS "The image leaves out ${module}: no lib${library} with ${header} for this target")
    endif()
    list(APPEND FL_LIBRARY_MODULE_DEFINITIONS FL_HAVE_${name}=${FL_HAVE_${name}})
endmacro()

fl_library_module(MBEDTLS mbedcrypto psa/crypto.h hashlib)
fl_library_module(ZLIB z zlib.h zlib)

# usb_cdc serves the serial ports of the board's USB device; the emulated
# Cortex-M33 board has no USB device, so its image leaves the module out
# (FL_HAVE_USB_CDC, read by the same table).
if(FL_M33_IMAGE)
    set(FL_HAVE_USB_CDC 0)
    list(FILTER FL_CORE_SOURCES EXCLUDE REGEX "/shared-(bindings|module)/usb_cdc/")
    message(STATUS "The image leaves out usb_cdc: the emulated board has no USB device")
else()
    set(FL_HAVE_USB_CDC 1)
endif()
list(APPEND FL_LIBRARY_MODULE_DEFINITIONS FL_HAVE_USB_CDC=${FL_HAVE_USB_CDC})

# Gives the core the decisions and the libraries that were found.
function(fl_link_library_modules tgt)
    target_compile_definitions(${tgt} PUBLIC ${FL_LIBRARY_MODULE_DEFINITIONS})
    if(FL_LIBRARY_MODULE_INCLUDE_DIRS)
        target_include_directories(${tgt} PRIVATE ${FL_LIBRARY_MODULE_INCLUDE_DIRS})
    endif()
    if(FL_LIBRARY_MODULE_LIBRARIES)
        target_link_libraries(${tgt} PUBLIC ${FL_LIBRARY_MODULE_LIBRARIES})
    endif()
endfunction()
