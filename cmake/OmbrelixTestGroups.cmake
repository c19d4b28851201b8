# Run by CTest (script mode) through the include file that
# ombrelix_discover_tests writes: lists the cases of a GoogleTest program and
# writes the CTest tests that run them, in <TESTS_FILE>.
#
# A case that took a second or more in a whole pass of either tree (it is
# named in one of the COST_FILES) is a test of its own, named as the case.
# The other cases of a suite run together, up to GROUP_SIZE a process, in a
# test named after the program and the suite ("<program>:<suite>", or
# "<program>:<suite>#<k>" when the suite takes several processes; two
# programs may have suites of one name): starting a test program costs
# 0.05-0.3 s of processor time (0.2-0.6 s instrumented), more than most
# cases take.
#
# Variables: PROGRAM, TARGET, WORKING_DIRECTORY, TIMEOUT (may be empty),
# DISCOVERY_TIMEOUT, GROUP_SIZE, COST_FILES, TESTS_FILE.

cmake_policy(VERSION 3.25)

function(ombrelix_write_test_groups)
    execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
        WORKING_DIRECTORY "${WORKING_DIRECTORY}"
        TIMEOUT ${DISCOVERY_TIMEOUT}
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE errors
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Listing the tests of ${PROGRAM} failed (${status}):\n${listing}\n${errors}")
    endif()

    set(heavy "")
    foreach(file ${COST_FILES})
        if(EXISTS "${file}")
            file(STRINGS "${file}" lines REGEX "^[^ ]+ [0-9]+ [0-9.]+$")
            foreach(line ${lines})
                string(REGEX REPLACE " .*" "" name "${line}")
                list(APPEND heavy "${name}")
            endforeach()
        endif()
    endforeach()

    # The listing: "Suite." lines, then "  Case" lines; either may carry a
    # "  # TypeParam = ..." or "  # GetParam() = ..." comment.
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    set(suite "")
    foreach(line ${lines})
        string(REGEX REPLACE " +#.*" "" line "${line}")
        if(line MATCHES "^([^ ].*)\\.$")
            set(suite "${CMAKE_MATCH_1}")
            list(APPEND suites "${suite}")
            set(cases_${suite} "")
        elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
            set(case "${CMAKE_MATCH_1}")
            if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_|/DISABLED_")
                list(APPEND cases_${suite} "${case}")
            endif()
        endif()
    endforeach()

    set(text "")
    set(names "")
    set(common "WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]")
    if(NOT TIMEOUT STREQUAL "")
        string(APPEND common " TIMEOUT ${TIMEOUT}")
    endif()
    foreach(suite ${suites})
        set(light "")
        foreach(case ${cases_${suite}})
            if("${suite}.${case}" IN_LIST heavy)
                string(APPEND text "add_test([==[${suite}.${case}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.${case}]==])\n"
                    "set_tests_properties([==[${suite}.${case}]==] PROPERTIES ${common} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
                list(APPEND names "${suite}.${case}")
            else()
                list(APPEND light "${case}")
            endif()
        endforeach()
        list(LENGTH light count)
        if(count EQUAL 0)
            continue()
        endif()
        math(EXPR groups "(${count} + ${GROUP_SIZE} - 1) / ${GROUP_SIZE}")
        set(index 0)
        set(group 1)
        set(filter "")
        foreach(case ${light})
            list(APPEND filter "${suite}.${case}")
            math(EXPR index "${index} + 1")
            list(LENGTH filter size)
            if(size EQUAL GROUP_SIZE OR index EQUAL count)
                if(size EQUAL 1)
                    set(name "${suite}.${case}")
                elseif(groups EQUAL 1)
                    set(name "${TARGET}:${suite}")
                else()
                    set(name "${TARGET}:${suite}#${group}")
                endif()
                string(REPLACE ";" ":" joined "${filter}")
                # A quarter of a second a case until CTest has timed the group.
                math(EXPR whole "${size} / 4")
                math(EXPR quarters "${size} % 4 * 25")
                set(cost "${whole}.${quarters}")
                string(APPEND text "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${joined}]==])\n"
                    "set_tests_properties([==[${name}]==] PROPERTIES ${common} COST ${cost})\n")
                list(APPEND names "${name}")
                set(filter "")
                math(EXPR group "${group} + 1")
            endif()
        endforeach()
    endforeach()
    string(APPEND text "set(${TARGET}_TESTS [==[${names}]==])\n")
    file(WRITE "${TESTS_FILE}" "${text}")
endfunction()

ombrelix_write_test_groups()
