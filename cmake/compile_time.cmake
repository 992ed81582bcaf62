# Build time only, the code compiled is the same: a header that costs much to parse, parsed once
# for many files, and test programs compiled a batch of files at a time. <windows.h> takes about
# 1 s a file on i686 and over 2 s on x86_64 (whose headers pull in every intrinsics header),
# <gtest/gtest.h> about 2 s.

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

# compile_in_batches(<target>...): for test programs only, whose files each cost a compiler start,
# the precompiled header and GoogleTest's templates again, about as much as their own code: CMake
# compiles up to eight files as one (its unity build), so names at file scope must differ between
# the files of a target. The shipped programs and their test twins are compiled file by file.
function(compile_in_batches)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()
