# Compressed message texts: tools/gen_errtext.py scans the firmware's sources
# (and the unit tests and benchmarks, whose own messages go into a test-only
# source) for TV_ERROR_TEXT("...") and writes the index header, the
# firmware's records and tables, and the tests' records and plain texts into
# genhdr/.
# The generator runs whenever a source changes but rewrites its outputs only
# when the set of messages (or the interned strings it refers to) changed.
set(FL_ERRTEXT_DIRS py extmod shared supervisor shared-bindings shared-module lib ports)
set(FL_ERRTEXT_SCAN)
foreach(dir ${FL_ERRTEXT_DIRS})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h
         ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND FL_ERRTEXT_SCAN ${srcs})
endforeach()
set(FL_ERRTEXT_ARGS ${FL_ERRTEXT_DIRS})
if(EXISTS ${CMAKE_SOURCE_DIR}/main.cpp)
    list(APPEND FL_ERRTEXT_SCAN ${CMAKE_SOURCE_DIR}/main.cpp)
    list(APPEND FL_ERRTEXT_ARGS main.cpp)
endif()
file(GLOB FL_ERRTEXT_TEST_SCAN CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp
     ${CMAKE_SOURCE_DIR}/tests/unit/*.h ${CMAKE_SOURCE_DIR}/bench/*.cpp)

# The interned strings a message may refer to come from the qstr generator
# (cmake/qstr.cmake), which lists them as "number<TAB>text" lines.
set(FL_ERRTEXT_QSTR_ARGS)
set(FL_ERRTEXT_QSTR_DEPS)
if(DEFINED FL_QSTR_LIST)
    set(FL_ERRTEXT_QSTR_ARGS --qstrs ${FL_QSTR_LIST})
    set(FL_ERRTEXT_QSTR_DEPS ${FL_QSTR_STAMP}) # renumbered pools change the records
endif()

# The stamp is touched on every run; the generated files change only with
# the messages, so the sources that include the index rebuild only then.
set(FL_ERRTEXT_STAMP ${FL_GENHDR_DIR}/errtext.stamp)
set(FL_ERRTEXT_INDEX ${FL_GENHDR_DIR}/errtext_index.h)
set(FL_ERRTEXT_DATA ${FL_GENHDR_DIR}/errtext_data.cpp)
set(FL_ERRTEXT_TEST_DATA ${FL_GENHDR_DIR}/errtext_test_data.cpp)
set(FL_ERRTEXT_LIST ${FL_GENHDR_DIR}/errtext_messages.txt)
add_custom_command(
    OUTPUT ${FL_ERRTEXT_STAMP}
    BYPRODUCTS ${FL_ERRTEXT_INDEX} ${FL_ERRTEXT_DATA} ${FL_ERRTEXT_TEST_DATA} ${FL_ERRTEXT_LIST}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_errtext.py
            --root ${CMAKE_SOURCE_DIR} --out ${FL_GENHDR_DIR} --stamp ${FL_ERRTEXT_STAMP}
            ${FL_ERRTEXT_QSTR_ARGS} --test-dirs tests/unit bench -- ${FL_ERRTEXT_ARGS}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_errtext.py ${FL_ERRTEXT_SCAN} ${FL_ERRTEXT_TEST_SCAN}
            ${FL_ERRTEXT_QSTR_DEPS}
    COMMENT "Compressing the message texts"
    VERBATIM)
add_custom_target(fl_errtext_gen DEPENDS ${FL_ERRTEXT_STAMP})
if(TARGET fl_qstr_generated)
    add_dependencies(fl_errtext_gen fl_qstr_generated) # the references need the pools' numbers
endif()
list(APPEND FL_GENERATED_SOURCES ${FL_ERRTEXT_STAMP} ${FL_ERRTEXT_INDEX} ${FL_ERRTEXT_DATA})

# The unit tests and the decoding benchmark get the test-only source, and a
# check that the built firmware holds no plain copy of a message; both need
# targets defined later in the top-level file, so they are attached once it
# has been read.
function(fl_errtext_attach)
    add_dependencies(fl_core fl_errtext_gen)
    if(TARGET fl_port)
        add_dependencies(fl_port fl_errtext_gen)
    endif()
    foreach(tgt fl_unit_tests errtext_bench)
        if(TARGET ${tgt})
            target_sources(${tgt} PRIVATE ${FL_ERRTEXT_TEST_DATA})
            add_dependencies(${tgt} fl_errtext_gen)
        endif()
    endforeach()
    if(FL_BUILD_TESTS)
        set(binaries $<TARGET_FILE:fl_core>)
        if(TARGET ferrolite)
            list(APPEND binaries $<TARGET_FILE:ferrolite>)
        endif()
        add_test(NAME errtext.generator
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/test_gen_errtext.py)
        add_test(NAME errtext.firmware_holds_no_plain_message
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_plain_messages.py
                         --messages ${FL_GENHDR_DIR}/errtext_messages.txt --control "(null)" ${binaries})
        set_tests_properties(errtext.firmware_holds_no_plain_message PROPERTIES SKIP_RETURN_CODE 77)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL fl_errtext_attach)
