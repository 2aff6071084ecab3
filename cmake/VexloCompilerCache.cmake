# Uses ccache when the machine has it; a cold build of JUCE is the bulk of
# every configuration's build time.
find_program(VEXLO_CCACHE ccache)
if(VEXLO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${VEXLO_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${VEXLO_CCACHE}")
endif()
