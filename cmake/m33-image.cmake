# The Cortex-M33 image for the emulated MPS2 AN505 board, configured by the
# top-level CMakeLists.txt when FL_M33_IMAGE is set (with
# cmake/m33-toolchain.cmake; the host build drives this from cmake/m33.cmake
# into build/m33). It builds the same core sources as the host, with the same
# generators, and links them with the bare-metal port in ports/mps2-an505/
# into ferrolite-m33.elf. The RTOS port and the simulator stay out.
enable_language(ASM)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The generators' tests belong to the host build.
set(FL_BUILD_TESTS OFF)

# The same core sources as the host; modules on outside libraries (hashlib,
# zlib) join only when their library was built for the Cortex-M33 (there is
# none on this machine).
include(cmake/core-sources.cmake)
set(FL_M33_PORT_DIR ${CMAKE_SOURCE_DIR}/ports/mps2-an505)
file(GLOB_RECURSE FL_M33_PORT_SOURCES CONFIGURE_DEPENDS ${FL_M33_PORT_DIR}/*.cpp ${CMAKE_SOURCE_DIR}/ports/common/*.cpp)

include(cmake/qstr.cmake OPTIONAL)
include(cmake/errtext.cmake OPTIONAL)
include(cmake/grammar.cmake OPTIONAL)

set(FL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# Every function and datum in its own section, so that the link drops what
# the image never reaches.
set(FL_M33_SECTIONS -ffunction-sections -fdata-sections)

add_library(fl_core STATIC ${FL_CORE_SOURCES} ${FL_GENERATED_SOURCES})
target_include_directories(fl_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
fl_link_library_modules(fl_core)
target_compile_options(fl_core PRIVATE ${FL_WARNINGS} -Werror ${FL_M33_SECTIONS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-threadsafe-statics>)

add_executable(ferrolite-m33.elf ${FL_M33_PORT_SOURCES})
target_include_directories(ferrolite-m33.elf PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
target_compile_options(ferrolite-m33.elf PRIVATE ${FL_WARNINGS} -Werror ${FL_M33_SECTIONS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-threadsafe-statics>)
set(FL_M33_LINKER_SCRIPT ${FL_M33_PORT_DIR}/mps2-an505.ld)
# The port's own start-up code replaces the C library's; newlib (nano)
# still provides the C and maths functions.
target_link_options(ferrolite-m33.elf PRIVATE -nostartfiles -T${FL_M33_LINKER_SCRIPT}
    -Wl,--gc-sections -Wl,-Map=${CMAKE_BINARY_DIR}/ferrolite-m33.map -Wl,--print-memory-usage)
set_target_properties(ferrolite-m33.elf PROPERTIES LINK_DEPENDS ${FL_M33_LINKER_SCRIPT})
target_link_libraries(ferrolite-m33.elf PRIVATE fl_core m)
add_custom_command(TARGET ferrolite-m33.elf POST_BUILD
    COMMAND ${CMAKE_SIZE} $<TARGET_FILE:ferrolite-m33.elf>
    VERBATIM)
