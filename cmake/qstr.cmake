# The interned-string pools are generated from the TV_QSTR_ names the
# firmware's sources use, by tools/gen_qstr.py, into genhdr/. The unit tests
# and benchmarks are scanned too: their constant tables (argument tables,
# read-only maps) need build-time numbers, and the few names only they use
# cost a handful of bytes in the read-only pool. The generator
# runs whenever a source changes but rewrites its headers only when the set
# of names changes, so ordinary edits do not rebuild the whole core. The
# stamp file is listed among the core's sources so that the core (and every
# target that links it) waits for the first generation.
set(FL_QSTR_SCAN_ROOTS)
set(FL_QSTR_SCAN_FILES)
foreach(dir ${FL_CORE_DIRS} ports/zephyr-fl tests/unit bench)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir})
        list(APPEND FL_QSTR_SCAN_ROOTS ${CMAKE_SOURCE_DIR}/${dir})
        file(GLOB_RECURSE scanned CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/${dir}/*.h ${CMAKE_SOURCE_DIR}/${dir}/*.cpp
             ${CMAKE_SOURCE_DIR}/${dir}/*.c ${CMAKE_SOURCE_DIR}/${dir}/*.def)
        list(APPEND FL_QSTR_SCAN_FILES ${scanned})
    endif()
endforeach()
if(EXISTS ${CMAKE_SOURCE_DIR}/main.cpp)
    list(APPEND FL_QSTR_SCAN_ROOTS ${CMAKE_SOURCE_DIR}/main.cpp)
    list(APPEND FL_QSTR_SCAN_FILES ${CMAKE_SOURCE_DIR}/main.cpp)
endif()

set(FL_QSTR_STAMP ${FL_GENHDR_DIR}/qstr.stamp)
set(FL_QSTR_HEADERS ${FL_GENHDR_DIR}/qstrdefs.generated.h ${FL_GENHDR_DIR}/qstr_pools.generated.h)
set(FL_QSTR_LIST ${FL_GENHDR_DIR}/qstrs.txt)
add_custom_command(
    OUTPUT ${FL_QSTR_STAMP}
    BYPRODUCTS ${FL_QSTR_HEADERS} ${FL_QSTR_LIST}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_qstr.py
            --out-dir ${FL_GENHDR_DIR} --stamp ${FL_QSTR_STAMP} ${FL_QSTR_SCAN_ROOTS}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_qstr.py ${FL_QSTR_SCAN_FILES}
    COMMENT "Generating the interned-string pools"
    VERBATIM)
add_custom_target(fl_qstr_generated DEPENDS ${FL_QSTR_STAMP})
list(APPEND FL_GENERATED_SOURCES ${FL_QSTR_STAMP})

# The generator's own tests, queued until the end of the top-level
# directory, where testing is enabled.
if(FL_BUILD_TESTS)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_test NAME qstr.generator
                   COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/test_gen_qstr.py)
endif()
