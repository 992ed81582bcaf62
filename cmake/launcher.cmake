# The launcher for Windows: a tiny GUI program with its own entry point, no C runtime start-up code,
# no resources, importing only KERNEL32, USER32, ADVAPI32 and msvcrt (all KnownDLLs).
set(SETUP_SOURCES
    ${PROJECT_SOURCE_DIR}/launcher/main.cpp
    ${PROJECT_SOURCE_DIR}/launcher/tags.cpp
    ${PROJECT_SOURCE_DIR}/platform/os_check.cpp
    ${PROJECT_SOURCE_DIR}/platform/late_calls.cpp
    ${PROJECT_SOURCE_DIR}/install/install.cpp
    ${PROJECT_SOURCE_DIR}/install/runner.cpp
    ${PROJECT_SOURCE_DIR}/install/remove_tree.cpp
    ${PROJECT_SOURCE_DIR}/install/notice.cpp
    ${PROJECT_SOURCE_DIR}/install/private_acl.cpp
    ${PROJECT_SOURCE_DIR}/install/temp_folder.cpp
)

include(${CMAKE_CURRENT_LIST_DIR}/nt4-link.cmake)
set(SETUP_ENTRY ${NT4_ENTRY_PREFIX}EntryPoint)

# The launcher's constants go into its code section: every section costs at least 512 bytes of
# file, and the launcher must stay within 16 KiB. The script is the linker's own default with the
# read-only data moved into .text (read and execute, never written), as other small Windows
# programs merge them.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld
                OUTPUT_VARIABLE SETUP_LD OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${SETUP_LD} --verbose OUTPUT_VARIABLE SETUP_LD_DEFAULT RESULT_VARIABLE rc)
string(FIND "${SETUP_LD_DEFAULT}" "==================================================" first)
string(FIND "${SETUP_LD_DEFAULT}" "==================================================" last REVERSE)
if(NOT rc EQUAL 0 OR first EQUAL -1 OR last EQUAL first)
    message(FATAL_ERROR "no default linker script from ${SETUP_LD} --verbose")
endif()
math(EXPR from "${first} + 50")
math(EXPR length "${last} - ${from}")
string(SUBSTRING "${SETUP_LD_DEFAULT}" ${from} ${length} script)
string(FIND "${script}" "*(.rdata)" rdata)
string(FIND "${script}" "*(SORT(.rdata$*))" rdata_sorted)
string(FIND "${script}" "KEEP (*(.gcc_except_table))" text_end)
if(rdata EQUAL -1 OR rdata_sorted EQUAL -1 OR text_end EQUAL -1)
    message(FATAL_ERROR "the default linker script of ${SETUP_LD} has no .rdata or .text to merge")
endif()
# The two patterns stand only in the .rdata output section; they move to the end of .text.
string(REPLACE "*(.rdata)" "" script "${script}")
string(REPLACE "*(SORT(.rdata$*))" "" script "${script}")
string(REPLACE "KEEP (*(.gcc_except_table))"
               "KEEP (*(.gcc_except_table))\n    *(.rdata)\n    *(SORT(.rdata$*))" script "${script}")
set(SETUP_LINKER_SCRIPT ${PROJECT_BINARY_DIR}/setup.ld)
file(WRITE ${SETUP_LINKER_SCRIPT} "${script}")

# add_setup_exe(<name> [WAIT_LIMIT_MS <ms>] [FAULTS]): WAIT_LIMIT_MS replaces the child wait limit
# of install/wait_limit.h; FAULTS builds the test launcher whose failures can be planted
# (launcher/faults.h).
function(add_setup_exe name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "FAULTS" "WAIT_LIMIT_MS" "")
    add_executable(${name} WIN32 ${SETUP_SOURCES})
    # The smallest code GCC makes: the launcher must stay within 16 KiB.
    target_compile_options(${name} PRIVATE -Oz)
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
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endfunction()

add_setup_exe(setup)
