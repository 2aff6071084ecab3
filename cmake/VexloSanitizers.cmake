# VEXLO_SANITIZER selects an instrumented build for the whole tree:
#   ""         plain build
#   "address"  AddressSanitizer + UndefinedBehaviorSanitizer
#   "thread"   ThreadSanitizer
#   "fuzz"     clang only: code instrumented for libFuzzer's coverage, under
#              AddressSanitizer + UndefinedBehaviorSanitizer. Fuzz targets add
#              libFuzzer's own main with -fsanitize=fuzzer when they link.
set(VEXLO_SANITIZER "" CACHE STRING "Sanitizer build: empty, address, thread or fuzz")
set_property(CACHE VEXLO_SANITIZER PROPERTY STRINGS "" address thread fuzz)

if(VEXLO_SANITIZER STREQUAL "address")
    # Undefined behaviour stays recoverable so that UBSAN_OPTIONS can suppress
    # reports inside JUCE's own code (tests/sanitizers/ubsan.supp); with
    # halt_on_error=1 (scripts/test.sh) every other report still stops the test.
    set(_vexlo_san_flags -fsanitize=address,undefined -fno-omit-frame-pointer)
elseif(VEXLO_SANITIZER STREQUAL "thread")
    set(_vexlo_san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(VEXLO_SANITIZER STREQUAL "fuzz")
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VEXLO_SANITIZER=fuzz needs clang (use the fuzz preset)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    # As for "address"; scripts/fuzz.sh sets halt_on_error=1, so every report
    # not suppressed is a crash that libFuzzer records.
    set(_vexlo_san_flags -fsanitize=address,undefined -fno-omit-frame-pointer)
elseif(NOT VEXLO_SANITIZER STREQUAL "")
    message(FATAL_ERROR "Unknown VEXLO_SANITIZER '${VEXLO_SANITIZER}'")
endif()

if(_vexlo_san_flags)
    add_compile_options(${_vexlo_san_flags})
    add_link_options(${_vexlo_san_flags})

    # Instrumented builds compile JUCE twice (plug-in and host kit) and are
    # the bulk of the test command's time: -O1 with line tables only halves
    # that, and still gives the sanitizers file:line stacks.
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
endif()
