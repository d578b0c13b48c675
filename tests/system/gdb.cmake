# System tests of board-sim's GDB stub: gdb-multiarch --batch and a small protocol client against
# board-sim on the navigation image and the fault image (gdb/gdb_system.py). Skipped when the
# images or gdb-multiarch are missing. Each case is a few seconds of emulated time.
if(NOT TARGET board-sim)
    return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_FOUND)
    return()
endif()
set(VOREL_GDB_CASES break-inspect watch-handler set-var-trace step fault exit same-run interrupt-detach bad-packets)
foreach(c ${VOREL_GDB_CASES})
    add_test(NAME system.gdb.${c}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gdb/gdb_system.py ${c} $<TARGET_FILE:board-sim>
                ${VOREL_ARM_BUILD_DIR} ${CMAKE_CURRENT_BINARY_DIR}/out)
    set_tests_properties(system.gdb.${c} PROPERTIES LABELS system SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()
