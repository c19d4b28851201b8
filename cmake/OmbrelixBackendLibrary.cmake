# Helpers that give every backend library and its test program one shape.
# Backend libraries are static: they make up one program, ombrelix-backend.

include(GoogleTest)

# ombrelix_add_backend_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Headers under include/ are public; the source folder (with detail/) is
# private to the library and to its tests.
function(ombrelix_add_backend_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name}
        PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    ombrelix_library_precompiled_headers(${name})
    ombrelix_unity_library_units(${name})
    add_library(ombrelix::${name} ALIAS ${name})
endfunction()

# ombrelix_add_backend_tests(<library> SOURCES ... [LIBS ...])
# One GoogleTest program per library, <library>_tests, with GoogleTest's own
# main (the backend has no MPI). It sees the library's private headers and
# the shared test helpers (backend/testsupport).
function(ombrelix_add_backend_tests library)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(exe ${library}_tests)
    add_executable(${exe} ${ARG_SOURCES})
    get_target_property(src_dir ${library} SOURCE_DIR)
    target_include_directories(${exe} PRIVATE ${src_dir})
    target_link_libraries(${exe} PRIVATE ${library} ${ARG_LIBS} kortestsupport GTest::gtest
        GTest::gtest_main)
    ombrelix_test_program(${exe})
    ombrelix_discover_tests(${exe})
    ombrelix_discovered_tests_environment(${exe}
        "OMBRELIX_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data" ${OMBRELIX_TEST_ENVIRONMENT})
endfunction()
