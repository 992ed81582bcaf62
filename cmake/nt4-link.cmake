# Link settings of a program with its own entry point that must load on NT 4.0 (the launcher and
# unzip.exe). NT4_ENTRY_PREFIX: what comes before a C symbol's name (an underscore on i686).
# NT4_VERSION_FLAGS: subsystem and OS version 4.0 on i686, which NT 4.0's loader asks for; the
# 64-bit twin keeps the linker's own, since there is no 64-bit NT 4.0.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(NT4_ENTRY_PREFIX _)
    set(NT4_VERSION_FLAGS
        -Wl,--major-subsystem-version,4,--minor-subsystem-version,0
        -Wl,--major-os-version,4,--minor-os-version,0)
else()
    set(NT4_ENTRY_PREFIX "")
    set(NT4_VERSION_FLAGS)
endif()
