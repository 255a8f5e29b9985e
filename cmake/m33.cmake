# The host build's side of the Cortex-M33 image: when arm-none-eabi-g++ is
# present, the image is configured and built in its own folder
# (${CMAKE_BINARY_DIR}/m33, so build/m33/ferrolite-m33.elf) with the cross
# toolchain, from this same source tree (FL_M33_IMAGE, cmake/m33-image.cmake),
# on every build. Its tests carry the labels m33 and QEMU: every tests/py
# program under qemu-system-arm (added in tests/py/CMakeLists.txt) and the
# image checks. Without the toolchain (or a library the core needs, built for
# the board) the label holds one test that fails and says why, so a machine
# that lacks them cannot pass the label by running nothing.
#
# The image does not depend on the host configuration, so by default only the
# non-sanitizer build makes it.
if(FL_SANITIZE)
    set(fl_m33_default OFF)
else()
    set(fl_m33_default ON)
endif()
option(FL_BUILD_M33 "Build the Cortex-M33 image and test it under QEMU" ${fl_m33_default})
if(NOT FL_BUILD_M33)
    return()
endif()

set(FL_M33_LABELS "m33;QEMU")

# When the image cannot be built, the label holds one test that fails with
# the reason.
function(fl_m33_unavailable reason)
    message(WARNING "The Cortex-M33 image is not built and its tests fail: ${reason}")
    # A deferred call reads its variables when it runs, at the end of the
    # top-level directory: the reason must live there.
    set(FL_M33_UNAVAILABLE "m33: ${reason}" PARENT_SCOPE)
    if(FL_BUILD_TESTS)
        cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_test NAME m33.image_buildable
            COMMAND ${Python3_EXECUTABLE} -c "import sys; sys.exit(sys.argv[1])" "${FL_M33_UNAVAILABLE}")
        cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL set_tests_properties m33.image_buildable
            PROPERTIES LABELS "${FL_M33_LABELS}")
    endif()
endfunction()

find_program(FL_ARM_CXX arm-none-eabi-g++)
if(NOT FL_ARM_CXX)
    fl_m33_unavailable("arm-none-eabi-g++ was not found when the build was configured: run tools/setup.sh, then configure again")
    return()
endif()

# Every system library the core links on the host (cmake/deps.cmake) is
# needed on the board too, built for the Cortex-M33, except the ones listed
# here: the libraries behind hashlib and zlib (cmake/libmodules.cmake), which
# the image finds for itself or leaves their module out without. Any other
# is reported instead of failing the whole build at the image's link.
set(FL_M33_CROSS_LIBRARIES ${FL_LIBRARY_MODULE_LIBRARIES})
get_target_property(fl_core_libraries fl_core INTERFACE_LINK_LIBRARIES)
set(fl_m33_missing)
foreach(lib ${fl_core_libraries})
    if(NOT TARGET ${lib} AND NOT lib MATCHES "^[$-]" AND NOT lib IN_LIST FL_M33_CROSS_LIBRARIES)
        list(APPEND fl_m33_missing ${lib})
    endif()
endforeach()
if(fl_m33_missing)
    list(JOIN fl_m33_missing ", " fl_m33_missing)
    fl_m33_unavailable("the core links system libraries that have no Cortex-M33 build here: ${fl_m33_missing}")
    return()
endif()

include(ExternalProject)
set(FL_M33_BINARY_DIR ${CMAKE_BINARY_DIR}/m33)
set(FL_M33_IMAGE_FILE ${FL_M33_BINARY_DIR}/ferrolite-m33.elf)
ExternalProject_Add(ferrolite_m33
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${FL_M33_BINARY_DIR}
    PREFIX ${CMAKE_BINARY_DIR}/m33-prefix
    CMAKE_ARGS -DFL_M33_IMAGE=ON
               -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/m33-toolchain.cmake
               -DCMAKE_BUILD_TYPE=MinSizeRel
    BUILD_BYPRODUCTS ${FL_M33_IMAGE_FILE}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)

if(FL_BUILD_TESTS)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_test NAME m33.image_checks
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_m33_image.py ${FL_M33_IMAGE_FILE})
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_test NAME m33.image_holds_no_plain_message
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_plain_messages.py
                --messages ${FL_M33_BINARY_DIR}/genhdr/errtext_messages.txt --control "(null)" ${FL_M33_IMAGE_FILE})
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_test NAME m33.entry
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/m33/entry_test.py ${FL_M33_IMAGE_FILE})
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_test NAME m33.runner_skips_only_missing_modules
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/m33/needs_test.py ${FL_M33_IMAGE_FILE})
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL set_tests_properties
        m33.image_checks m33.image_holds_no_plain_message m33.entry m33.runner_skips_only_missing_modules PROPERTIES LABELS "${FL_M33_LABELS}" TIMEOUT 120)
endif()
