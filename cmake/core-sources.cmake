# The firmware core's sources and the folder for generated headers, the same
# for the host build (CMakeLists.txt) and the Cortex-M33 image
# (cmake/m33-image.cmake): every source in the core folders (FL_CORE_DIRS)
# plus the run cycle's main.cpp, less the modules whose outside library the
# build does not have (cmake/libmodules.cmake decides).

# Generated headers (interned strings, message tables, ...) land here.
set(FL_GENHDR_DIR ${CMAKE_BINARY_DIR}/genhdr)
file(MAKE_DIRECTORY ${FL_GENHDR_DIR})

set(FL_CORE_SOURCES)
foreach(dir ${FL_CORE_DIRS})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND FL_CORE_SOURCES ${srcs})
endforeach()
if(EXISTS ${CMAKE_SOURCE_DIR}/main.cpp)
    list(APPEND FL_CORE_SOURCES ${CMAKE_SOURCE_DIR}/main.cpp)
endif()
include(cmake/libmodules.cmake)
