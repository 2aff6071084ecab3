# vexlo_add_script_test(NAME COMMAND command...
#     [TIMEOUT seconds] [MAY_SKIP] [RUN_SERIAL] [WITH_SANITIZER_RUNTIME]
#     [ENVIRONMENT VAR=value...] [RESOURCE_LOCK lock...] [LABELS label...]
#     [FIXTURES_SETUP fixture...] [FIXTURES_REQUIRED fixture...])
#
# Registers one test that runs a command (a shell or Python check, a tool)
# rather than a gtest suite:
#   MAY_SKIP                 exit status 77 reports the test skipped (a
#                            facility it needs is missing), not failed
#   RUN_SERIAL               runs with no other test beside it
#   WITH_SANITIZER_RUNTIME   VEXLO_SANITIZER_RUNTIME names the sanitizer's
#                            runtime (empty without one), for scripts that
#                            load the plug-in into a program built without it
# The other keywords are ctest's test properties of the same names.
#
# An empty argument of COMMAND is dropped; pass "" through a variable that
# the script checks instead.

# The runtime of this build's sanitizer, for WITH_SANITIZER_RUNTIME.
set(VEXLO_SANITIZER_RUNTIME "")
if(VEXLO_SANITIZER STREQUAL "address")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE VEXLO_SANITIZER_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
elseif(VEXLO_SANITIZER STREQUAL "thread")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                    OUTPUT_VARIABLE VEXLO_SANITIZER_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

function(vexlo_add_script_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg
        "MAY_SKIP;RUN_SERIAL;WITH_SANITIZER_RUNTIME"
        "TIMEOUT"
        "COMMAND;ENVIRONMENT;RESOURCE_LOCK;LABELS;FIXTURES_SETUP;FIXTURES_REQUIRED")
    if(arg_UNPARSED_ARGUMENTS OR NOT arg_COMMAND)
        message(FATAL_ERROR "vexlo_add_script_test(${name}): a COMMAND and only known keywords, not: ${arg_UNPARSED_ARGUMENTS}")
    endif()

    add_test(NAME ${name} COMMAND ${arg_COMMAND})

    if(arg_WITH_SANITIZER_RUNTIME)
        list(APPEND arg_ENVIRONMENT "VEXLO_SANITIZER_RUNTIME=${VEXLO_SANITIZER_RUNTIME}")
    endif()
    if(arg_MAY_SKIP)
        set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
    endif()
    if(arg_RUN_SERIAL)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
    if(DEFINED arg_TIMEOUT)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
    endif()
    # One call each: a list value passed quoted stays one property's value.
    foreach(list_property ENVIRONMENT RESOURCE_LOCK LABELS FIXTURES_SETUP FIXTURES_REQUIRED)
        if(arg_${list_property})
            set_tests_properties(${name} PROPERTIES ${list_property} "${arg_${list_property}}")
        endif()
    endforeach()
endfunction()
