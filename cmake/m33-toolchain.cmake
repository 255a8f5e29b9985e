# Cross toolchain for the board's processor, a Cortex-M33 with the
# single-precision FPU: arm-none-eabi-g++ with newlib's nano library. Used by
# the image's own build folder (build/m33, see cmake/m33.cmake); the host
# build never loads it.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_AR arm-none-eabi-ar)
set(CMAKE_RANLIB arm-none-eabi-ranlib)
set(CMAKE_SIZE arm-none-eabi-size)

# The compiler probe links no start-up code, so it builds a library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(FL_M33_CPU_FLAGS "-mcpu=cortex-m33 -mthumb -mfloat-abi=hard -mfpu=fpv5-sp-d16")
# Fused multiply-adds would change float results against the host build.
set(CMAKE_C_FLAGS_INIT "${FL_M33_CPU_FLAGS} -ffp-contract=off --specs=nano.specs")
set(CMAKE_CXX_FLAGS_INIT "${FL_M33_CPU_FLAGS} -ffp-contract=off -fno-exceptions -fno-rtti --specs=nano.specs")
set(CMAKE_ASM_FLAGS_INIT "${FL_M33_CPU_FLAGS}")
# The link line repeats the compile flags, so nano.specs reaches it from there.
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
# The image is always built for size.
set(CMAKE_C_FLAGS_MINSIZEREL_INIT "-Os -DNDEBUG")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os -DNDEBUG")

# Programs (the generators) come from the host; libraries and headers only
# from the cross toolchain's own folder (the one holding its C library, e.g.
# /usr/lib/arm-none-eabi), never from the host's /usr/include or /usr/lib.
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libc.a
                OUTPUT_VARIABLE fl_m33_libc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(fl_m33_libc "${fl_m33_libc}" REALPATH)
get_filename_component(fl_m33_libdir "${fl_m33_libc}" DIRECTORY)
get_filename_component(fl_m33_root "${fl_m33_libdir}" DIRECTORY)
set(CMAKE_FIND_ROOT_PATH "${fl_m33_root}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
