# Helpers that give every solver-side library and test program one shape.

include(GoogleTest)

# ombrelix_add_folders(<folder>...)
# Adds the listed subfolders of the current folder, in order. The list is
# explicit: a listed folder without its CMakeLists.txt stops the
# configuration, so a lost folder never drops its libraries and tests in
# silence. Whoever creates a folder adds it to its parent's list.
function(ombrelix_add_folders)
    foreach(dir ${ARGN})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt is missing: "
                "the folder is listed in ${CMAKE_CURRENT_LIST_FILE}")
        endif()
        add_subdirectory(${dir})
    endforeach()
endfunction()

# ombrelix_add_library(<name> [UNITY] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A shared library named after the deliverable. Headers under include/ are
# public; the source folder (with detail/) is private to the library, but
# every symbol keeps default visibility so that the library's tests can
# reach its private classes through ombrelix_add_tests.
# An empty source list (a glob that found nothing) is a configuration error,
# so that a library never drops out of the build unnoticed. UNITY: the
# units may compile in batches (ombrelix_unity_library_units).
function(ombrelix_add_library name)
    cmake_parse_arguments(ARG "UNITY" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "${name}: no library sources found in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    add_library(${name} SHARED ${ARG_SOURCES})
    target_include_directories(${name}
        PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN")
    ombrelix_bind_own_functions(${name})
    ombrelix_library_precompiled_headers(${name})
    if(ARG_UNITY)
        ombrelix_unity_library_units(${name})
    endif()
    add_library(ombrelix::${name} ALIAS ${name})
endfunction()

# ombrelix_bind_own_functions(<shared library>)
# The library's calls of functions it defines itself bind to its own copies
# at link time. Without it, the inline and template functions that a library
# does not inline (a std::complex product, a vector's growth) were
# interposed at load time by the copies of the program that loads it: a test
# program, compiled without optimisation, made the instrumented GMRES of a
# wave test three times slower (128 s against 40 s). Data keep one copy for
# the process.
function(ombrelix_bind_own_functions target)
    target_link_options(${target} PRIVATE LINKER:-Bsymbolic-functions)
endfunction()

# ombrelix_library_precompiled_headers(<target>)
# The standard headers that most library units include, precompiled: their
# parsing was a third of a library unit's compile time (12 units: 15.5 s
# against 10.4 s of processor time with gcc, 23.9 s against 17.1 s
# instrumented with clang). gcc takes one header for every library, built
# by ombrelix_std_headers with the libraries' flags (a unit whose flags did
# not fit would quietly parse the headers itself); clang refuses a header
# built with other sanitizer or optimisation options, so each library gets
# its own. As for the test programs, ccache hashes a checksum file beside
# the header (the header list, the C++ library's <vector>, the compiler).
set(OMBRELIX_STD_HEADERS algorithm cmath cstdint cstdio cstdlib cstring functional map memory optional set
    string string_view utility vector)
function(ombrelix_library_precompiled_headers target)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
        return()
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        if(NOT TARGET ombrelix_std_headers)
            set(source ${CMAKE_BINARY_DIR}/ombrelix_std_headers.cpp)
            file(WRITE ${source} "// Builds the standard headers' precompiled header of the libraries.\n")
            add_library(ombrelix_std_headers OBJECT ${source})
            target_precompile_headers(ombrelix_std_headers PRIVATE ${OMBRELIX_STD_HEADERS_PCH})
            ombrelix_write_pch_checksum(ombrelix_std_headers cmake_pch.hxx.gch)
        endif()
        target_precompile_headers(${target} REUSE_FROM ombrelix_std_headers)
    else()
        target_precompile_headers(${target} PRIVATE ${OMBRELIX_STD_HEADERS_PCH})
        target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
        ombrelix_write_pch_checksum(${target} cmake_pch.hxx.pch)
    endif()
endfunction()
set(OMBRELIX_STD_HEADERS_PCH "")
foreach(header ${OMBRELIX_STD_HEADERS})
    list(APPEND OMBRELIX_STD_HEADERS_PCH "$<$<COMPILE_LANGUAGE:CXX>:<${header}>>")
endforeach()
find_file(OMBRELIX_STD_VECTOR_HEADER vector PATHS ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} NO_DEFAULT_PATH)

# ombrelix_unity_library_units(<library>)
# With OMBRELIX_UNITY_LIBRARIES (the instrumented tree sets it) a library's units
# compile in batches of OMBRELIX_UNITY_LIBRARIES_BATCH, in their listed
# order: most library units spend more time on the headers they share than
# on their own code. Unlike the test programs' batches, the units are
# included as they stand (they define what their headers declare), so the
# helpers in their anonymous namespaces must not share a name. A unit
# marked SKIP_UNITY_BUILD_INCLUSION compiles alone. The batch files name
# their units by relative paths: a clone elsewhere writes the same text,
# so the compiler cache serves it (CMake's own UNITY_BUILD writes absolute
# paths). It follows OMBRELIX_UNITY_TESTS unless set: a tree configured
# as CI's fills the compiler cache with CI's batches.
option(OMBRELIX_UNITY_LIBRARIES "Compile the libraries' units in batches" ${OMBRELIX_UNITY_TESTS})
set(OMBRELIX_UNITY_LIBRARIES_BATCH 8 CACHE STRING "Units in a library's batch")
function(ombrelix_unity_library_units target)
    if(NOT OMBRELIX_UNITY_LIBRARIES)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(src_dir ${target} SOURCE_DIR)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
    set(units "")
    foreach(source ${sources})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${src_dir} NORMALIZE OUTPUT_VARIABLE path)
        get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
        if(path MATCHES "\\.cpp$" AND NOT skip)
            list(APPEND units ${path})
        endif()
    endforeach()
    list(LENGTH units count)
    set(batch 0)
    set(index 0)
    while(index LESS count)
        math(EXPR last "${index} + ${OMBRELIX_UNITY_LIBRARIES_BATCH} - 1")
        if(last GREATER_EQUAL count)
            math(EXPR last "${count} - 1")
        endif()
        if(last EQUAL index)
            break()  # a last unit alone compiles as it stands
        endif()
        set(text "// Generated: units of ${target} compiled together.\n")
        foreach(k RANGE ${index} ${last})
            list(GET units ${k} unit)
            cmake_path(RELATIVE_PATH unit BASE_DIRECTORY ${out_dir} OUTPUT_VARIABLE rel)
            string(APPEND text "#include \"${rel}\"\n")
            set_source_files_properties(${unit} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
        endforeach()
        set(file ${out_dir}/${target}_unity_${batch}.cpp)
        file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
        target_sources(${target} PRIVATE ${file})
        math(EXPR batch "${batch} + 1")
        math(EXPR index "${last} + 1")
    endwhile()
endfunction()

# ombrelix_write_pch_checksum(<target> <header file name>)
# The checksum file ccache hashes instead of a target's precompiled header,
# which carries the build folder's paths.
function(ombrelix_write_pch_checksum target pch_file)
    set(text "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${OMBRELIX_STD_HEADERS}")
    if(OMBRELIX_STD_VECTOR_HEADER)
        file(SIZE ${OMBRELIX_STD_VECTOR_HEADER} size)
        file(TIMESTAMP ${OMBRELIX_STD_VECTOR_HEADER} time "%s" UTC)
        string(APPEND text " vector ${size} ${time}")
    endif()
    get_target_property(bin_dir ${target} BINARY_DIR)
    file(WRITE ${bin_dir}/CMakeFiles/${target}.dir/${pch_file}.sum "${text}\n")
endfunction()

# ombrelix_test_program(<target>)
# Test programs are compiled without optimisation: their code is set-up and
# assertions, whose large test bodies took about twice as long to compile at
# -O2 (or instrumented at -O1) as at -O0, for nothing the tests check. The
# libraries under test keep the build type's flags.
#
# They also share a precompiled GoogleTest header, which was a third to a
# half of a gcc test unit's compile time and half of an instrumented clang
# one's. The header file carries the build folder's paths, so ccache hashes a
# checksum file beside it instead (the GoogleTest header's size and time, and
# the compiler): a fresh clone then reuses the units other clones compiled.
# clang's header carries no time stamps, which ccache needs to cache it.
find_file(OMBRELIX_GTEST_HEADER gtest/gtest.h)
function(ombrelix_test_program target)
    target_compile_options(${target} PRIVATE -O0)
    if(OMBRELIX_UNITY_TESTS)
        ombrelix_unity_test_units(${target})
    endif()
    if(OMBRELIX_GTEST_HEADER AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
        target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h>>")
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
            set(pch_file cmake_pch.hxx.pch)
        else()
            set(pch_file cmake_pch.hxx.gch)
        endif()
        file(SIZE ${OMBRELIX_GTEST_HEADER} size)
        file(TIMESTAMP ${OMBRELIX_GTEST_HEADER} time "%s" UTC)
        get_target_property(bin_dir ${target} BINARY_DIR)
        file(WRITE ${bin_dir}/CMakeFiles/${target}.dir/${pch_file}.sum
            "gtest/gtest.h ${size} ${time} ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}\n")
    endif()
endfunction()

# ombrelix_unity_test_units(<target>)
# With OMBRELIX_UNITY_TESTS (the instrumented tree sets it) a test program's
# test_* units compile in batches (cmake/unity_tests.py), each unit in a
# namespace of its own: the units generate the same template code again
# (a third of their time beside the test bodies), and a batch of eight took
# a third to two thirds less processor time than its units alone. Units
# the wrapping could change compile alone. The batches follow the units'
# includes, so editing a unit configures again.
option(OMBRELIX_UNITY_TESTS "Compile the test programs' units in batches" OFF)
set(OMBRELIX_UNITY_TESTS_BATCH 8 CACHE STRING "Units in a test program's batch")
if(OMBRELIX_UNITY_TESTS)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()
function(ombrelix_unity_test_units target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(src_dir ${target} SOURCE_DIR)
    set(units "")
    foreach(source ${sources})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${src_dir} NORMALIZE OUTPUT_VARIABLE path)
        if(path MATCHES "\\.cpp$")
            list(APPEND units ${path})
        endif()
    endforeach()
    if(NOT units)
        return()
    endif()
    execute_process(COMMAND ${Python3_EXECUTABLE} ${OMBRELIX_UNITY_SCRIPT}
            --out-dir ${CMAKE_CURRENT_BINARY_DIR}/unity --name ${target}
            --batch ${OMBRELIX_UNITY_TESTS_BATCH} ${units}
        OUTPUT_VARIABLE listing OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" listing "${listing}")
    foreach(line IN LISTS listing)
        if(line MATCHES "^unity (.*)$")
            target_sources(${target} PRIVATE ${CMAKE_MATCH_1})
        elseif(line MATCHES "^batched (.*)$")
            set_source_files_properties(${CMAKE_MATCH_1} TARGET_DIRECTORY ${target}
                PROPERTIES HEADER_FILE_ONLY ON)
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${units} ${OMBRELIX_UNITY_SCRIPT})
endfunction()
set(OMBRELIX_UNITY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/unity_tests.py)

# ombrelix_add_tests(<library> SOURCES ... [LIBS ...])
# One GoogleTest program per library, <library>_tests, run through the
# shared MPI-aware main. It sees the library's private headers. An empty
# source list is a configuration error, as for the library.
function(ombrelix_add_tests library)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "${library}_tests: no test sources found under ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    set(exe ${library}_tests)
    add_executable(${exe} ${ARG_SOURCES})
    if(TARGET ${library})
        get_target_property(src_dir ${library} SOURCE_DIR)
        target_include_directories(${exe} PRIVATE ${src_dir})
        target_link_libraries(${exe} PRIVATE ${library})
    endif()
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} ombrelix_test_main GTest::gtest GTest::gmock)
    set_target_properties(${exe} PROPERTIES BUILD_RPATH "$ORIGIN/../lib")
    ombrelix_test_program(${exe})
    # Listing the tests starts MPI, which can take several seconds on a busy
    # machine: the default 5 s discovery limit failed whole test programs.
    ombrelix_discover_tests(${exe} DISCOVERY_TIMEOUT 120)
    ombrelix_discovered_tests_environment(${exe}
        "OMBRELIX_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data" ${OMBRELIX_TEST_ENVIRONMENT})
endfunction()

# ombrelix_discover_tests(<program> [TIMEOUT <s>] [DISCOVERY_TIMEOUT <s>]
#                         [WORKING_DIRECTORY <dir>])
# The CTest tests of a GoogleTest program, found when CTest starts (the
# program's cases are listed then, again only after it was rebuilt). By
# default the cases that took under a second in a whole pass of either tree
# run up to 16 to a process, a test per suite (cmake/OmbrelixTestGroups.cmake):
# their starts were most of a pass's processor time. With
# OMBRELIX_GROUP_TESTS off, one test a case, as gtest_discover_tests makes
# them. The grouping changes no compilation: a tree serves both.
option(OMBRELIX_GROUP_TESTS "Run a suite's short test cases in one process" ON)
set(OMBRELIX_TEST_COST_FILES
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/test-costs.txt
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/test-costs-sanitize.txt)
function(ombrelix_discover_tests program)
    cmake_parse_arguments(ARG "" "TIMEOUT;DISCOVERY_TIMEOUT;WORKING_DIRECTORY" "" ${ARGN})
    if(NOT ARG_DISCOVERY_TIMEOUT)
        set(ARG_DISCOVERY_TIMEOUT 120)
    endif()
    if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    if(NOT OMBRELIX_GROUP_TESTS)
        set(properties "")
        if(ARG_TIMEOUT)
            set(properties PROPERTIES TIMEOUT ${ARG_TIMEOUT})
        endif()
        gtest_discover_tests(${program}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT ${ARG_DISCOVERY_TIMEOUT}
            WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
            ${properties})
        return()
    endif()
    set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_groups.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_groups_include.cmake)
    get_filename_component(groups_script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/OmbrelixTestGroups.cmake ABSOLUTE)
    set(cost_files "")
    foreach(file ${OMBRELIX_TEST_COST_FILES})
        get_filename_component(file ${file} ABSOLUTE)
        list(APPEND cost_files ${file})
    endforeach()
    file(GENERATE OUTPUT ${include_file} CONTENT
"set(program [==[$<TARGET_FILE:${program}>]==])
set(tests_file [==[${tests_file}]==])
if(NOT EXISTS \"\${program}\")
    add_test(${program}_NOT_BUILT ${program}_NOT_BUILT)
else()
    set(stale FALSE)
    foreach(input \"\${program}\" [==[${groups_script}]==] ${cost_files})
        if(NOT EXISTS \"\${tests_file}\" OR \"\${input}\" IS_NEWER_THAN \"\${tests_file}\")
            set(stale TRUE)
        endif()
    endforeach()
    if(stale)
        execute_process(COMMAND [==[${CMAKE_COMMAND}]==]
            -DPROGRAM=\${program}
            -DTARGET=${program}
            [==[-DWORKING_DIRECTORY=${ARG_WORKING_DIRECTORY}]==]
            -DTIMEOUT=${ARG_TIMEOUT}
            -DDISCOVERY_TIMEOUT=${ARG_DISCOVERY_TIMEOUT}
            -DGROUP_SIZE=16
            [==[-DCOST_FILES=${cost_files}]==]
            -DTESTS_FILE=\${tests_file}
            -P [==[${groups_script}]==]
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            file(REMOVE \"\${tests_file}\")
            message(FATAL_ERROR \"Finding the tests of \${program} failed\")
        endif()
    endif()
    include(\"\${tests_file}\")
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# ombrelix_discovered_tests_environment(<program> <VAR=value>...)
# The environment of every test that ombrelix_discover_tests (called before)
# finds in <program>. Its PROPERTIES option cannot carry a list: it passes
# the entries on as separate arguments, so the tests got the first variable
# alone. A script that CTest reads after the discovery's sets them all.
function(ombrelix_discovered_tests_environment program)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${program}_environment.cmake)
    file(WRITE ${script} "if(${program}_TESTS)\n"
        "    set_tests_properties(\${${program}_TESTS} PROPERTIES ENVIRONMENT [==[${ARGN}]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# ombrelix_discovered_tests_labels(<program> <label>...)
# The CTest labels of every test that ombrelix_discover_tests finds in
# <program>, set the same way as their environment.
function(ombrelix_discovered_tests_labels program)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${program}_labels.cmake)
    file(WRITE ${script} "if(${program}_TESTS)\n"
        "    set_tests_properties(\${${program}_TESTS} PROPERTIES LABELS [==[${ARGN}]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# ombrelix_add_benchmark(<name> SOURCES ... [LIBS ...])
# A Google Benchmark program under bench/, with the MPI-aware main.
function(ombrelix_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ombrelix_bench_main)
    set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN/../lib")
endfunction()

# ombrelix_link_back_edges(<library> <target>...)
# The back edges of the library cycle (see docs/design/architecture.md): <library>
# is linked, with --no-as-needed, against an empty stub shared object that
# carries only the soname of each <target> (lib<target>.so), so that it
# records the load-time dependency before <target> is built. The stubs are
# built under stubs/ and never reach the library folder, except for a
# target that this build does not produce: there the stub stands in for it
# at load time (ombrelix_place_missing_stubs, called once every library is
# configured).
function(ombrelix_link_back_edges library)
    set_property(GLOBAL APPEND PROPERTY OMBRELIX_BACK_EDGE_LIBRARIES ${library})
    foreach(target ${ARGN})
        set(stub ombrelix_stub_${target})
        if(NOT TARGET ${stub})
            set(source ${CMAKE_BINARY_DIR}/stubs/${target}_stub.c)
            file(WRITE ${source} "/* Load-time stand-in carrying the soname lib${target}.so. */\n")
            add_library(${stub} SHARED ${source})
            set_target_properties(${stub} PROPERTIES
                OUTPUT_NAME ${target}
                LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/stubs)
            set_property(GLOBAL APPEND PROPERTY OMBRELIX_BACK_EDGE_TARGETS ${target})
        endif()
        # Passed to the linker as a plain input file, so that CMake takes no
        # runtime-path constraint from the stub: a program linking both the
        # real library and one with its back edge would otherwise see two
        # folders holding lib<target>.so and no safe search order.
        add_dependencies(${library} ${stub})
        target_link_libraries(${library} PRIVATE
            "-Wl,--no-as-needed,$<TARGET_FILE:${stub}>,--as-needed")
    endforeach()
endfunction()

# Puts the stub of every back-edge target that this build does not produce
# beside the libraries, where the loader looks for it.
function(ombrelix_place_missing_stubs)
    get_property(targets GLOBAL PROPERTY OMBRELIX_BACK_EDGE_TARGETS)
    foreach(target ${targets})
        if(NOT TARGET ${target})
            set_target_properties(ombrelix_stub_${target} PROPERTIES
                LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
        endif()
    endforeach()
endfunction()

# Orders every program that loads a library with back edges after the real
# libraries those edges name. Such a library records lib<target>.so as
# needed, and the linker of a program reads the needed libraries of its
# inputs: without the order, a program linking Voluna could be linked while
# libgridova.so is still being written, and fail at random in a parallel
# build. Programs that link no such library (the backend, the shell, the
# tools) keep only their own dependencies, so a solver unit that does not
# compile does not hold them back. Called once, after every target is
# defined.
function(ombrelix_order_programs_after_back_edges)
    get_property(back_edges GLOBAL PROPERTY OMBRELIX_BACK_EDGE_TARGETS)
    get_property(edge_libraries GLOBAL PROPERTY OMBRELIX_BACK_EDGE_LIBRARIES)
    set(built "")
    foreach(target ${back_edges})
        if(TARGET ${target})
            list(APPEND built ${target})
        endif()
    endforeach()
    if(NOT built)
        return()
    endif()
    set(folders ${CMAKE_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(t ${targets})
            get_target_property(type ${t} TYPE)
            if(type STREQUAL "EXECUTABLE")
                ombrelix_links_any(${t} "${edge_libraries}" loads)
                if(loads)
                    add_dependencies(${t} ${built})
                endif()
            endif()
        endforeach()
    endwhile()
endfunction()

# ombrelix_linked_targets(<out> <target>...): the project's targets that the
# targets reach, themselves included: through their links (direct and
# interface, $<LINK_ONLY:...> unwrapped), the targets they depend on by
# hand (a library a program opens itself, as runnex its host) and the back
# edges of a library in the cycle. Aliases count as what they name;
# imported targets are left out.
function(ombrelix_linked_targets out)
    get_property(back_edges GLOBAL PROPERTY OMBRELIX_BACK_EDGE_TARGETS)
    get_property(edge_libraries GLOBAL PROPERTY OMBRELIX_BACK_EDGE_LIBRARIES)
    set(pending ${ARGN})
    set(seen "")
    while(pending)
        list(POP_FRONT pending t)
        if(t IN_LIST seen OR NOT TARGET ${t})
            continue()
        endif()
        list(APPEND seen ${t})
        get_target_property(aliased ${t} ALIASED_TARGET)
        if(aliased)
            list(APPEND pending ${aliased})
            continue()
        endif()
        get_target_property(imported ${t} IMPORTED)
        if(imported)
            continue()
        endif()
        get_target_property(type ${t} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${t} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        get_target_property(manual ${t} MANUALLY_ADDED_DEPENDENCIES)
        if(manual)
            list(APPEND links ${manual})
        endif()
        if(t IN_LIST edge_libraries)
            list(APPEND links ${back_edges})
        endif()
        foreach(l ${links})
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
            if(TARGET ${l})
                list(APPEND pending ${l})
            endif()
        endforeach()
    endwhile()
    set(reached "")
    foreach(t ${seen})
        get_target_property(aliased ${t} ALIASED_TARGET)
        get_target_property(imported ${t} IMPORTED)
        if(NOT aliased AND NOT imported)
            list(APPEND reached ${t})
        endif()
    endforeach()
    set(${out} ${reached} PARENT_SCOPE)
endfunction()

# ombrelix_links_any(<target> <libraries> <out>): <out> is true when
# <target> reaches one of <libraries> (ombrelix_linked_targets).
function(ombrelix_links_any target libraries out)
    ombrelix_linked_targets(reached ${target})
    set(found FALSE)
    foreach(t ${reached})
        if(t IN_LIST libraries)
            set(found TRUE)
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# ombrelix_add_mpi_test(<name> RANKS <n> [TIMEOUT <s>] [SHARDS <k>] [PASS_REGULAR_EXPRESSION <re>] COMMAND ...)
# A test that runs COMMAND under `mpirun -n <n>` (oversubscribed, so that
# it also runs on a machine with fewer cores), as root in containers, one
# thread per rank, labelled "ranks" as every test that starts mpirun (CI on
# two cores runs them apart). CTest reserves n processors for it, and starts it among
# the first tests when no earlier run has timed it (COST): a test holding
# several processors that starts last runs alone at the end of the pass.
# With SHARDS, a GoogleTest program's cases are split into k tests
# <name>.1 to <name>.k by GoogleTest's own sharding (every rank of a shard
# takes the same cases), so that they run side by side and none holds the
# end of the pass.
function(ombrelix_add_mpi_test name)
    cmake_parse_arguments(ARG "" "RANKS;TIMEOUT;SHARDS;PASS_REGULAR_EXPRESSION" "COMMAND" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(tests ${name})
    if(ARG_SHARDS)
        set(tests "")
        foreach(k RANGE 1 ${ARG_SHARDS})
            list(APPEND tests ${name}.${k})
        endforeach()
    endif()
    set(index 0)
    foreach(test IN LISTS tests)
        add_test(NAME ${test} COMMAND ${MPIEXEC_EXECUTABLE} --oversubscribe -n ${ARG_RANKS} ${ARG_COMMAND})
        set(environment "${OMBRELIX_MPI_TEST_ENVIRONMENT}")
        if(ARG_SHARDS)
            list(APPEND environment "GTEST_TOTAL_SHARDS=${ARG_SHARDS}" "GTEST_SHARD_INDEX=${index}")
        endif()
        set_tests_properties(${test} PROPERTIES
            TIMEOUT ${ARG_TIMEOUT}
            PROCESSORS ${ARG_RANKS}
            COST 60
            LABELS ranks
            ENVIRONMENT "${environment}")
        if(ARG_PASS_REGULAR_EXPRESSION)
            set_tests_properties(${test} PROPERTIES PASS_REGULAR_EXPRESSION "${ARG_PASS_REGULAR_EXPRESSION}")
        endif()
        math(EXPR index "${index} + 1")
    endforeach()
endfunction()

# What every test process gets (and the programs it starts inherit). One
# BLAS and OpenMP thread keeps it independent of the machine's core count:
# OpenBLAS's threads spin while they wait, and a test program's pool of
# them crawled when every core was busy. MPI messages go through Open MPI's
# ob1 layer (shared memory on one machine): its default, UCX, probes the
# machine's devices in every MPI_Init, which was half of a test program's
# start (0.34 s against 0.14 s at load 35) and of each rank's under mpirun.
# mpirun binds no rank to a core: by default Open MPI 4 binds the ranks of
# a run of two to cores 0 and 1 (of more, to the whole socket) whatever
# CPU set mpirun was started in, so every concurrent two-rank test ran its
# ranks on the same two cores (those `taskset -c 2-14` keeps for
# measurements), in lock-step behind whatever else ran there.
set(OMBRELIX_TEST_ENVIRONMENT
    "OMP_NUM_THREADS=1;OPENBLAS_NUM_THREADS=1;OMPI_MCA_pml=ob1;OMPI_MCA_hwloc_base_binding_policy=none")
# What every test that starts mpirun needs: OpenMPI refuses root without
# both variables; ranks waiting in MPI yield their core instead of polling
# it, so that a loaded machine's other work (and the other ranks of an
# oversubscribed run) go on.
set(OMBRELIX_MPI_TEST_ENVIRONMENT
    "OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1;OMPI_MCA_mpi_yield_when_idle=1;${OMBRELIX_TEST_ENVIRONMENT}")

# ombrelix_check_layers(<folder>=<level>...): stops the configuration when a
# target links, or takes headers from, a target or source folder of another
# folder at its own level or a higher one. A target's folder is the longest named folder its source folder lies
# in; targets of folders not named are not checked, nor the links to the
# targets named after ANYWHERE. Called once, after every target is defined.
function(ombrelix_check_layers)
    cmake_parse_arguments(ARG "" "" "ANYWHERE" ${ARGN})
    foreach(pair ${ARG_UNPARSED_ARGUMENTS})
        string(REPLACE "=" ";" pair "${pair}")
        list(GET pair 0 name)
        list(GET pair 1 level)
        set(level_of_${name} ${level})
        list(APPEND names ${name})
    endforeach()
    set(folders ${CMAKE_SOURCE_DIR})
    set(faults "")
    while(folders)
        list(POP_FRONT folders folder)
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(t ${targets})
            ombrelix_layer_of_path(mine "${folder}" "${names}")
            if(NOT DEFINED level_of_${mine})
                continue()
            endif()
            get_target_property(type ${t} TYPE)
            set(links "")
            set(paths "")
            if(NOT type STREQUAL "INTERFACE_LIBRARY")
                get_target_property(direct ${t} LINK_LIBRARIES)
                get_target_property(own ${t} INCLUDE_DIRECTORIES)
                list(APPEND links ${direct})
                list(APPEND paths ${own})
            endif()
            get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
            get_target_property(published ${t} INTERFACE_INCLUDE_DIRECTORIES)
            list(APPEND links ${interface})
            list(APPEND paths ${published})
            set(reached "")
            foreach(l ${links})
                string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
                if(NOT TARGET ${l})
                    continue()
                endif()
                get_target_property(aliased ${l} ALIASED_TARGET)
                if(aliased)
                    set(l ${aliased})
                endif()
                get_target_property(imported ${l} IMPORTED)
                if(NOT imported AND NOT l IN_LIST ARG_ANYWHERE)
                    get_target_property(dir ${l} SOURCE_DIR)
                    list(APPEND reached "${l}@${dir}")
                endif()
            endforeach()
            foreach(p ${paths})
                string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" p "${p}")
                if(IS_ABSOLUTE "${p}" AND p MATCHES "^${CMAKE_SOURCE_DIR}/")
                    list(APPEND reached "${p}@${p}")
                endif()
            endforeach()
            foreach(r ${reached})
                string(REGEX REPLACE "^(.*)@(.*)$" "\\1;\\2" r "${r}")
                list(GET r 0 what)
                list(GET r 1 dir)
                ombrelix_layer_of_path(theirs "${dir}" "${names}")
                if(NOT DEFINED level_of_${theirs} OR theirs STREQUAL mine)
                    continue()
                endif()
                if(NOT level_of_${theirs} LESS level_of_${mine})
                    list(APPEND faults "${t} (${mine}/) reaches ${what} (${theirs}/)")
                endif()
            endforeach()
        endforeach()
    endwhile()
    if(faults)
        list(JOIN faults "\n  " faults)
        message(FATAL_ERROR "Links or headers that do not run down the layers:\n  ${faults}")
    endif()
endfunction()

# ombrelix_layer_of_path(<out> <path> <names>): the longest of <names> (a
# folder or a folder and its subfolder, under the tree's root) that <path>
# lies in; "" when none.
function(ombrelix_layer_of_path out path names)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} "${path}")
    set(found "")
    foreach(name ${names})
        string(LENGTH "${name}" length)
        string(LENGTH "${found}" best)
        if((relative STREQUAL name OR relative MATCHES "^${name}/") AND length GREATER best)
            set(found ${name})
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()
