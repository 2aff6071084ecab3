# Lets an ordinary target (a test, a tool, a benchmark) use a static library
# that compiles JUCE itself: it sees the same headers and the same
# configuration macros as the library, so both agree on every JUCE class.
function(vexlo_use_juce_library target library)
    target_link_libraries(${target} PRIVATE ${library})
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
endfunction()
