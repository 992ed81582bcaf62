# The launcher for Windows: a tiny GUI program with its own entry point, no C runtime start-up code,
# no resources, importing only KERNEL32, USER32, ADVAPI32 and msvcrt (all KnownDLLs).

# The Win32 glue, by folder; the pure logic comes from setup_core.
set(SETUP_SOURCES
    launcher/main.cpp launcher/tags.cpp launcher/narrow_path.cpp launcher/log.cpp
    platform/os_check.cpp platform/late_calls.cpp
    install/install.cpp install/runner.cpp install/remove_tree.cpp install/notice.cpp
    install/private_acl.cpp install/temp_folder.cpp install/children_job.cpp
    install/pins.cpp install/pin_record.cpp)
# The files that read the child wait limit (install/wait_limit.h) or the fault hooks
# (launcher/faults.h): a test twin compiles these with its own setting and takes the launcher's own
# objects of the rest. Each header refuses to be read by a file of the launcher missing here.
set(SETUP_WAIT_LIMIT_READERS install/runner.cpp install/children_job.cpp)
set(SETUP_FAULT_READERS launcher/main.cpp launcher/narrow_path.cpp install/notice.cpp
    install/private_acl.cpp install/temp_folder.cpp install/children_job.cpp)
foreach(list IN ITEMS SETUP_SOURCES SETUP_WAIT_LIMIT_READERS SETUP_FAULT_READERS)
    list(TRANSFORM ${list} PREPEND ${PROJECT_SOURCE_DIR}/)
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/nt4-link.cmake)
set(SETUP_ENTRY ${NT4_ENTRY_PREFIX}EntryPoint)

# The launcher's own layout (see the script): every section costs at least 512 bytes of file, and
# the launcher must stay within 16 KiB.
set(SETUP_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/setup.ld)

# The shipped launcher's objects, compiled once; its test twins share those their setting leaves
# alone. Every one of these files is Win32 glue: <windows.h> is parsed once for all of them.
add_library(setup_objects OBJECT ${SETUP_SOURCES})
target_compile_options(setup_objects PRIVATE ${SETUP_SIZE_FLAGS})
target_link_libraries(setup_objects PRIVATE setup_core)
precompile_header(windows.h setup_objects)
foreach(source IN LISTS SETUP_SOURCES)
    set(guards "")
    if(NOT source IN_LIST SETUP_WAIT_LIMIT_READERS)
        list(APPEND guards SETUP_SHARED_NO_WAIT_LIMIT)
    endif()
    if(NOT source IN_LIST SETUP_FAULT_READERS)
        list(APPEND guards SETUP_SHARED_NO_FAULTS)
    endif()
    set_source_files_properties(${source} PROPERTIES COMPILE_DEFINITIONS "${guards}")
endforeach()

# add_setup_exe(<name> [WAIT_LIMIT_MS <ms>] [FAULTS]): WAIT_LIMIT_MS replaces the child wait limit
# of install/wait_limit.h; FAULTS builds the test launcher whose failures can be planted
# (launcher/faults.h). Without either it is the shipped launcher, made of its objects alone.
function(add_setup_exe name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "FAULTS" "WAIT_LIMIT_MS" "")
    set(own "")
    if(ARG_WAIT_LIMIT_MS)
        list(APPEND own ${SETUP_WAIT_LIMIT_READERS})
    endif()
    if(ARG_FAULTS)
        list(APPEND own ${SETUP_FAULT_READERS})
    endif()
    list(REMOVE_DUPLICATES own)
    set(shared "$<TARGET_OBJECTS:setup_objects>")
    foreach(source IN LISTS own)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
        string(REPLACE "." "\\." pattern "/${relative}.obj$")
        set(shared "$<FILTER:${shared},EXCLUDE,${pattern}>")
    endforeach()
    add_executable(${name} WIN32 ${own} ${shared})
    target_link_libraries(${name} PRIVATE setup_core)
    if(own)
        target_compile_options(${name} PRIVATE ${SETUP_SIZE_FLAGS})
        target_precompile_headers(${name} REUSE_FROM setup_objects)
    endif()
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
