# Cortex-M4F with the single-precision FPU, hard-float ABI, picolibc, sections collected by the
# linker. Images add their own linker script (platform/runtime).
set(VOREL_CPU_FLAGS "-mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT "${VOREL_CPU_FLAGS} --specs=picolibc.specs -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "${VOREL_CPU_FLAGS} --specs=picolibcpp.specs -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "${VOREL_CPU_FLAGS}")
# The specs come with the compile flags, which CMake also passes when it links (twice would fail).
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VOREL_CPU_FLAGS} -nostartfiles -Wl,--gc-sections")
# The images are built optimised with full debug information: the Debug configuration links the
# navigation image, and it must keep pace with an 800 Hz stream in the emulator as on the board.
set(CMAKE_C_FLAGS_DEBUG_INIT "-O2 -g")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-O2 -g")
