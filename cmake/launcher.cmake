# The launcher for Windows: a tiny GUI program with its own entry point, no C runtime start-up code,
# no resources, importing only KERNEL32, USER32, ADVAPI32 and msvcrt (all KnownDLLs).

# The Win32 glue, by folder; the pure logic comes from setup_core.
set(SETUP_SOURCES
    launcher/main.cpp launcher/boxes.cpp launcher/tags.cpp launcher/narrow_path.cpp launcher/log.cpp
    platform/os_check.cpp platform/late_calls.cpp
    install/install.cpp install/runner.cpp install/remove_tree.cpp install/notice.cpp
    install/private_acl.cpp install/temp_folder.cpp install/children_job.cpp
    install/pins.cpp install/pin_record.cpp)
list(TRANSFORM SETUP_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)

include(${CMAKE_CURRENT_LIST_DIR}/nt4-link.cmake)
set(SETUP_ENTRY ${NT4_ENTRY_PREFIX}EntryPoint)

# The launcher's own layout (see the script): every section costs at least 512 bytes of file, and
# the launcher is kept small.
set(SETUP_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/setup.ld)

# The shipped launcher's objects. Every one of these files is Win32 glue: <windows.h> is parsed
# once, here, for them and for the test launchers' own compiles.
add_library(setup_objects OBJECT ${SETUP_SOURCES})
target_compile_options(setup_objects PRIVATE ${SETUP_SIZE_FLAGS})
target_link_libraries(setup_objects PRIVATE setup_core)
precompile_header(windows.h setup_objects)

# add_setup_exe(<name> [WAIT_LIMIT_MS <ms>] [FAULTS]): WAIT_LIMIT_MS replaces the child wait limit
# of install/wait_limit.h; FAULTS builds the test launcher whose failures can be planted
# (launcher/faults.h). Without either it is the shipped launcher, made of the objects above; a
# test launcher compiles every source again with its own setting.
function(add_setup_exe name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "FAULTS" "WAIT_LIMIT_MS" "")
    if(ARG_WAIT_LIMIT_MS OR ARG_FAULTS)
        add_executable(${name} WIN32 ${SETUP_SOURCES})
        target_compile_options(${name} PRIVATE ${SETUP_SIZE_FLAGS})
        target_precompile_headers(${name} REUSE_FROM setup_objects)
    else()
        add_executable(${name} WIN32 $<TARGET_OBJECTS:setup_objects>)
    endif()
    target_link_libraries(${name} PRIVATE setup_core)
    if(ARG_WAIT_LIMIT_MS)
        target_compile_definitions(${name} PRIVATE SETUP_WAIT_LIMIT_MS=${ARG_WAIT_LIMIT_MS})
    endif()
    if(ARG_FAULTS)
        # The hooks live with the tests: the shipped launcher compiles every check to 0.
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e/faults.cpp)
        target_compile_definitions(${name} PRIVATE SETUP_FAULTS)
    endif()
    target_link_options(${name} PRIVATE
        -nostartfiles -Wl,-e,${SETUP_ENTRY} -s -static-libgcc -Wl,--gc-sections
        -Wl,-T,${SETUP_LINKER_SCRIPT} ${NT4_VERSION_FLAGS})
    target_link_libraries(${name} PRIVATE msvcrt kernel32 user32 advapi32)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
                                             LINK_DEPENDS ${SETUP_LINKER_SCRIPT})
endfunction()

add_setup_exe(setup)
