# Compiler settings shared by every target, and the two flavours of target:
# firmware code (no exceptions, no RTTI, warnings are errors) and host code
# (the simulator, the launcher, tools and tests, which may use all of C++).

add_compile_options(-m32 -msse2 -mfpmath=sse -ffp-contract=off -fno-pie -fno-plt)
add_compile_definitions(_FILE_OFFSET_BITS=64)
add_link_options(-m32 -no-pie)

if(FL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(FL_SANITIZE=1)
    # Line tables are all a sanitizer report needs; full debug information
    # nearly doubles the compile time of the larger files.
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
endif()

if(CMAKE_BUILD_TYPE STREQUAL "Release")
    add_compile_options(-O2)
    add_compile_definitions(NDEBUG)
endif()

set(FL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

function(fl_firmware_target tgt)
    target_compile_options(${tgt} PRIVATE ${FL_WARNINGS} -Werror
        $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)
endfunction()

function(fl_host_target tgt)
    target_compile_options(${tgt} PRIVATE ${FL_WARNINGS} -Werror)
endfunction()

# The core and the port call each other, and the firmware's pieces are
# archives: link them as one group that the linker rescans until nothing
# more resolves, so the order in which objects are first needed does not
# matter.
function(fl_link_firmware tgt)
    target_link_libraries(${tgt} PRIVATE "$<LINK_GROUP:RESCAN,fl_port,fl_core,fl_sim>")
endfunction()
