# The parser's rule tables are generated from the grammar description
# py/grammar.def by tools/gen_grammar.py into genhdr/grammar_tables.h.
# Listing the header among the core's sources makes the core (and every
# target that links it) wait for the generator.
set(FL_GRAMMAR_HEADER ${FL_GENHDR_DIR}/grammar_tables.h)
add_custom_command(
    OUTPUT ${FL_GRAMMAR_HEADER}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_grammar.py
            ${CMAKE_SOURCE_DIR}/py/grammar.def ${FL_GRAMMAR_HEADER}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_grammar.py ${CMAKE_SOURCE_DIR}/py/grammar.def
    COMMENT "Generating the grammar tables"
    VERBATIM)
add_custom_target(fl_grammar_generated DEPENDS ${FL_GRAMMAR_HEADER})
list(APPEND FL_GENERATED_SOURCES ${FL_GRAMMAR_HEADER})

# The generator's own tests (faulty descriptions must be refused), queued
# until the end of the top-level directory, where testing is enabled.
if(FL_BUILD_TESTS)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_test NAME grammar.generator
                   COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/test_gen_grammar.py)
endif()
