# The board's lines to the outside world: console and UART1 on TCP and a pseudo-terminal with
# test clients, sensor-sim against the built-in sensor model, the VCD trace decoded back.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
foreach(c console-tcp console-pty sensor-tcp sensor-pty vcd)
    add_test(NAME system.outside.${c}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/outside_world.py ${c}
                --board-sim $<TARGET_FILE:board-sim> --sensor-sim $<TARGET_FILE:sensor-sim>
                --vcd-check ${CMAKE_SOURCE_DIR}/tools/vcd-check --image ${VOREL_ARM_BUILD_DIR}/VOREL-v4.elf
                --work ${CMAKE_CURRENT_BINARY_DIR}/outside)
    set_tests_properties(system.outside.${c} PROPERTIES LABELS system SKIP_RETURN_CODE 77 TIMEOUT 600)
endforeach()
# sensor-sim keeps the wall clock and board-sim is paced to it: two processes that must each keep
# up with real time. Under a full `ctest -j` they would share a core with other tests and fall
# behind (fewer packets in common with the built-in run), so reserve a core for each.
set_tests_properties(system.outside.sensor-tcp system.outside.sensor-pty PROPERTIES PROCESSORS 2)
