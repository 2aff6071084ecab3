# Fails when a compile command of one of TARGETS (comma-separated) in
# COMPILE_COMMANDS (a compile_commands.json) turns MACRO on; "-DMACRO" and
# "-DMACRO=1" count, "-DMACRO=0" does not. Fails too when it finds no command of those targets,
# so that a renamed target cannot make the check pass on nothing.
#   cmake -DCOMPILE_COMMANDS=... -DTARGETS=a,b -DMACRO=... -P check_compile_definitions.cmake
string(REPLACE "," ";" TARGETS "${TARGETS}")
file(READ "${COMPILE_COMMANDS}" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")

foreach(target IN LISTS TARGETS)
    set(checked 0)

    foreach(i RANGE ${last})
        string(JSON command GET "${commands}" ${i} command)

        if(NOT command MATCHES "CMakeFiles/${target}\\.dir/")
            continue()
        endif()

        math(EXPR checked "${checked} + 1")

        if(command MATCHES "-D${MACRO}(=[1-9]| |$)")
            string(JSON source GET "${commands}" ${i} file)
            message(SEND_ERROR "${target} compiles ${source} with ${MACRO}")
        endif()
    endforeach()

    if(checked EQUAL 0)
        message(SEND_ERROR "no compile command of ${target} in ${COMPILE_COMMANDS}")
    else()
        message(STATUS "${target}: ${checked} compile commands without ${MACRO}")
    endif()
endforeach()
