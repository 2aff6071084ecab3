# VEXLO_SANITIZER selects an instrumented build for the whole tree:
#   ""         plain build
#   "address"  AddressSanitizer + UndefinedBehaviorSanitizer
#   "thread"   ThreadSanitizer
set(VEXLO_SANITIZER "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE VEXLO_SANITIZER PROPERTY STRINGS "" address thread)

if(VEXLO_SANITIZER STREQUAL "address")
    # UB reports stay recoverable so that the suppression file is consulted;
    # UBSAN_OPTIONS=halt_on_error=1 still makes every other report fatal.
    set(_vexlo_san_flags -fsanitize=address,undefined -fno-omit-frame-pointer)
elseif(VEXLO_SANITIZER STREQUAL "thread")
    set(_vexlo_san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VEXLO_SANITIZER STREQUAL "")
    message(FATAL_ERROR "Unknown VEXLO_SANITIZER '${VEXLO_SANITIZER}'")
endif()

if(_vexlo_san_flags)
    add_compile_options(${_vexlo_san_flags})
    add_link_options(${_vexlo_san_flags})
endif()
