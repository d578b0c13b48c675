# The two firmware images, linked in the arm tree: VOREL-v4.elf (navigation) and fpuprobe.elf,
# each with .bin, .hex, .map and a size report (printed at build time and kept in <image>.size.txt)
# in the build directory itself (build/arm/).
if(NOT VOREL_ARM)
    return()
endif()

set(VOREL_RUNTIME_DIR ${CMAKE_SOURCE_DIR}/platform/runtime)

# Size report: arm-none-eabi-size in Berkeley form (text = flash code and constants, data =
# initialised RAM also held in flash, bss = zeroed RAM incl. stack and heap) and per section.
set(VOREL_SIZE_SCRIPT ${CMAKE_BINARY_DIR}/vorel-size-report.cmake)
file(WRITE ${VOREL_SIZE_SCRIPT} [=[
execute_process(COMMAND ${SIZE} --format=berkeley ${ELF} OUTPUT_VARIABLE berkeley COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${SIZE} -A -x ${ELF} OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n(\\.debug|\\.comment|\\.ARM\\.attributes|Total)[^\n]*" "" sections "${sections}")
string(STRIP "${sections}" sections)
file(WRITE ${OUT} "${berkeley}${sections}\n")
message("${berkeley}${sections}")
]=])

# vorel_image(name SOURCES ... LIBS ... LINKER_SCRIPT file)
function(vorel_image name)
    cmake_parse_arguments(I "" "LINKER_SCRIPT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${I_SOURCES})
    set_target_properties(${name} PROPERTIES
        SUFFIX ".elf"
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
        LINK_DEPENDS "${I_LINKER_SCRIPT};${VOREL_RUNTIME_DIR}/common-flash.ld.inc;${VOREL_RUNTIME_DIR}/common-data.ld.inc")
    target_link_libraries(${name} PRIVATE ${I_LIBS} vorel_runtime m)
    vorel_warnings(${name})
    target_link_options(${name} PRIVATE
        -T${I_LINKER_SCRIPT} -L${VOREL_RUNTIME_DIR}
        -Wl,-Map=${CMAKE_BINARY_DIR}/${name}.map -Wl,--cref)
    set(elf ${CMAKE_BINARY_DIR}/${name}.elf)
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} -O binary ${elf} ${CMAKE_BINARY_DIR}/${name}.bin
        COMMAND ${CMAKE_OBJCOPY} -O ihex ${elf} ${CMAKE_BINARY_DIR}/${name}.hex
        COMMAND ${CMAKE_COMMAND} -DSIZE=${CMAKE_SIZE} -DELF=${elf}
                -DOUT=${CMAKE_BINARY_DIR}/${name}.size.txt -P ${VOREL_SIZE_SCRIPT}
        BYPRODUCTS ${CMAKE_BINARY_DIR}/${name}.bin ${CMAKE_BINARY_DIR}/${name}.hex
                   ${CMAKE_BINARY_DIR}/${name}.map ${CMAKE_BINARY_DIR}/${name}.size.txt
        VERBATIM)
endfunction()

# Navigation image: its own start-up and main, the sensor link (which brings the navigation
# filter), the utilities and the platform drivers.
set(nav_sources ${CMAKE_CURRENT_LIST_DIR}/startup_ccs.cpp ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
set(nav_libs vorel_link)
if(TARGET vorel_nav)
    list(APPEND nav_libs vorel_nav)
endif()
list(APPEND nav_libs vorel_utils vorel_platform)
vorel_image(VOREL-v4 SOURCES ${nav_sources} LIBS ${nav_libs}
    LINKER_SCRIPT ${VOREL_RUNTIME_DIR}/vorel-v4.ld)
target_include_directories(VOREL-v4 PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# Reference image: the navigation image with the filter built without its fast paths (listed in
# front, so that its objects are the ones the link takes). The differential run
# (tools/nav-differential) compares every navigation variable of the two at every step.
if(TARGET vorel_nav_reference)
    vorel_image(VOREL-v4-reference SOURCES ${nav_sources}
        LIBS vorel_nav_reference ${nav_libs}
        LINKER_SCRIPT ${VOREL_RUNTIME_DIR}/vorel-v4.ld)
    target_include_directories(VOREL-v4-reference PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()

# FPU probe: its own main and vector table; the platform library only for the console and USB
# handlers its table names.
vorel_image(fpuprobe
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fpuprobe/startup_ccs.cpp ${CMAKE_CURRENT_LIST_DIR}/fpuprobe/main.cpp
    LIBS vorel_platform vorel_platform_api
    LINKER_SCRIPT ${VOREL_RUNTIME_DIR}/fpuprobe.ld)

if(NOT TARGET size)
    add_custom_target(size
        COMMAND ${CMAKE_COMMAND} -E cat ${CMAKE_BINARY_DIR}/VOREL-v4.size.txt ${CMAKE_BINARY_DIR}/fpuprobe.size.txt
        DEPENDS VOREL-v4 fpuprobe
        COMMENT "image sizes")
endif()
