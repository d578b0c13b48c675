# The navigation image end to end: board-sim with the sensor module model on UART1, walking
# courses with known truth (whole_system.py says what each case checks).
# A missing prerequisite stops the configure: without it these tests would vanish from the run
# and `make test` would still say every test passed.
foreach(t board-sim track-report)
    if(NOT TARGET ${t})
        message(FATAL_ERROR "the whole-system tests need ${t}, which this tree does not build")
    endif()
endforeach()
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(VOREL_WHOLE_SYSTEM_CASES
    startup-bytes fast-stores console still-60s loop line
    walk-11-22-03 walk-11-27-30 walk-11-30-14 stream-400s faults)
foreach(c ${VOREL_WHOLE_SYSTEM_CASES})
    add_test(NAME system.nav.${c}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/whole_system.py ${c}
                --board-sim $<TARGET_FILE:board-sim> --image ${VOREL_ARM_BUILD_DIR}/VOREL-v4.elf
                --track-report $<TARGET_FILE:track-report> --work ${CMAKE_CURRENT_BINARY_DIR}/nav
                --data ${CMAKE_SOURCE_DIR}/data/imu-logs)
    set_tests_properties(system.nav.${c} PROPERTIES LABELS system SKIP_RETURN_CODE 77 TIMEOUT 900)
endforeach()
# Line faults the checksum lets through (line_faults.py says what each case checks): the loop
# under drop, insert and bitflip at 1e-3 for three seeds beside the fault-free run of each, and
# crafted UART1 feeds with stray headers and a length error.
foreach(c loop-seed1 loop-seed2 loop-seed3 stray-headers)
    add_test(NAME system.nav.faults-${c}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/line_faults.py ${c}
                --board-sim $<TARGET_FILE:board-sim> --image ${VOREL_ARM_BUILD_DIR}/VOREL-v4.elf
                --track-report $<TARGET_FILE:track-report> --work ${CMAKE_CURRENT_BINARY_DIR}/nav)
    set_tests_properties(system.nav.faults-${c} PROPERTIES LABELS system SKIP_RETURN_CODE 77 TIMEOUT 900)
endforeach()
# The long run first, so that it overlaps the others.
set_tests_properties(system.nav.stream-400s PROPERTIES COST 1000)
# 412 emulated seconds, twice side by side (fault-free and drop:1e-4): about 70 s each here with stores to RAM on Unicorn's fast path; the limit also
# leaves a slow machine without that path (under real time) room, with another test beside it.
set_tests_properties(system.nav.stream-400s PROPERTIES TIMEOUT 1800)

# The navigation image against the reference image (the filter without its fast paths): every
# navigation variable at every step of three short runs (a course, line faults, a recorded walk)
# must be bit for bit the same. `make bench` runs the full set (tools/nav-differential).
add_test(NAME system.nav.differential
    COMMAND ${CMAKE_SOURCE_DIR}/tools/nav-differential --quick
            ${VOREL_ARM_BUILD_DIR}/VOREL-v4-reference.elf ${VOREL_ARM_BUILD_DIR}/VOREL-v4.elf)
set_tests_properties(system.nav.differential PROPERTIES LABELS system SKIP_RETURN_CODE 77
    TIMEOUT 1800 ENVIRONMENT "BOARD_SIM=$<TARGET_FILE:board-sim>;JOBS=2")
