# System tests of the board emulator: board-sim runs the images of the arm tree
# (${VOREL_ARM_BUILD_DIR}: the two firmware images and the small images of tests/system/images)
# and run_case.sh checks the summary and the console. A test is skipped when its image is missing.
if(NOT TARGET board-sim)
    return()
endif()
set(VOREL_SYSTEM_CASES
    fpuprobe nav-quiet-init nav-banner nav-slow-crystal time-limit
    irq-fp primask timer-oneshot delay profile-delay uart1-file-feed probe-trigger
    refused-arguments refused-images fault-unmapped fault-clock-off fault-in-handler fault-undefined fault-flash-write fault-no-handler
    fault-misaligned-pair fault-fpu-off bitband)
foreach(c ${VOREL_SYSTEM_CASES})
    add_test(NAME system.${c}
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_case.sh ${c} $<TARGET_FILE:board-sim>
                ${VOREL_ARM_BUILD_DIR} ${CMAKE_CURRENT_BINARY_DIR}/out)
    set_tests_properties(system.${c} PROPERTIES LABELS system SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()
