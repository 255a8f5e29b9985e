# The host build's side of the Cortex-M33 image: when arm-none-eabi-g++ is
# present, the image is configured and built in its own folder
# (${CMAKE_BINARY_DIR}/m33, so build/m33/ferrolite-m33.elf) with the cross
# toolchain, from this same source tree (FL_M33_IMAGE, cmake/m33-image.cmake),
# on every build. Its tests carry the labels m33 and QEMU: every tests/py
# program under qemu-system-arm (added in tests/py/CMakeLists.txt) and the
# image checks. Without the toolchain the label holds one test that fails and
# says why, so a machine that lacks it cannot pass the label by running nothing.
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
find_program(FL_ARM_CXX arm-none-eabi-g++)
if(NOT FL_ARM_CXX)
    message(WARNING "arm-none-eabi-g++ not found: the Cortex-M33 image is not built and its tests fail "
                    "(tools/setup.sh installs the toolchain)")
    if(FL_BUILD_TESTS)
        cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_test NAME m33.toolchain_present
            COMMAND ${Python3_EXECUTABLE} -c
            "import sys; sys.exit('arm-none-eabi-g++ was not found when the build was configured: run tools/setup.sh, then configure again')")
        cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL set_tests_properties m33.toolchain_present
            PROPERTIES LABELS "${FL_M33_LABELS}")
    endif()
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
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL set_tests_properties
        m33.image_checks m33.image_holds_no_plain_message PROPERTIES LABELS "${FL_M33_LABELS}")
endif()
