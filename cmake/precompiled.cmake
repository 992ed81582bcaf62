# Build time only: a header that costs much to parse, parsed once for many files. <windows.h> takes
# about 1 s a file on i686 and over 2 s on x86_64 (whose headers pull in every intrinsics header),
# <gtest/gtest.h> about 2 s. The code compiled is the same.

# precompile_header(<header> <target> [<other target>...]): <header> is parsed once for the sources
# of <target> and of the others, which must be compiled with the same options (else GCC warns,
# -Winvalid-pch, and parses the header for each file). Every source of these targets sees the
# header first: use it only for targets whose every source includes it anyway (Win32 glue, tests).
function(precompile_header header target)
    target_precompile_headers(${target} PRIVATE <${header}>)
    foreach(other IN LISTS ARGN)
        target_precompile_headers(${other} REUSE_FROM ${target})
    endforeach()
endfunction()
