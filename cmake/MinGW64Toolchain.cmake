# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain (the
# posix thread model, which C++ threads need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEXLO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEXLO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXLO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXLO_MINGW_TRIPLE}-windres)

# scripts/build-windows.sh installs the cross-built libraries here; they are
# searched before the MinGW sysroot.
if(NOT VEXLO_WINDOWS_PREFIX)
    get_filename_component(VEXLO_WINDOWS_PREFIX
        "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix" ABSOLUTE)
endif()
set(CMAKE_FIND_ROOT_PATH ${VEXLO_WINDOWS_PREFIX} /usr/${VEXLO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's CMake package (and its juceaide) lives on the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# No path of the build machine in what is shipped: the clone's folder (which
# holds the libraries' sources that scripts/build-windows.sh builds with this
# file too) is named "." in __FILE__ strings and debug information.
get_filename_component(_vexlo_clone "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${_vexlo_clone}=.")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${_vexlo_clone}=.")

# A static C and C++ runtime: the plug-in and the tools need no MinGW DLLs
# beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Release builds are linked stripped: no symbols or debug information (the
# MinGW runtime's included) in the bundle.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
