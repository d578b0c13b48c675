# The host tools and the main job on bad input (host_tools.py says what each case checks).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
foreach(c bad-logs nan-estimate main-job-refused main-job-diverged)
    add_test(NAME system.tools.${c}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/host_tools.py ${c}
                --board-sim $<TARGET_FILE:board-sim> --imu-replay $<TARGET_FILE:imu-replay>
                --track-report $<TARGET_FILE:track-report> --main-job ${CMAKE_SOURCE_DIR}/tools/run-main-job
                --image ${VOREL_ARM_BUILD_DIR}/VOREL-v4.elf --work ${CMAKE_CURRENT_BINARY_DIR}/tools)
    set_tests_properties(system.tools.${c} PROPERTIES LABELS system SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()
