/* FPU probe image on the LM4F120H5QR: 256 KB flash at 0, 32 KB SRAM at 0x20000000.
   Flash: the vector table first (153 words), then code, constants and the data init tables.
   SRAM: the 4000-byte stack first, then zero-initialised and initialised data; no heap (sbrk
   refuses every request). */

MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
    SRAM  (rwx) : ORIGIN = 0x20000000, LENGTH = 32K
}

ENTRY(ResetISR)

__stack_size = 4000;

SECTIONS
{
    .intvecs : {
        KEEP(*(.intvecs))
    } > FLASH

    INCLUDE common-flash.ld.inc

    .stack (NOLOAD) : ALIGN(8) {
        __stack_bottom = .;
        . += __stack_size;
        __stack_top = .;
    } > SRAM

    .bss (NOLOAD) : ALIGN(8) {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(8);
        __bss_end = .;
    } > SRAM

    INCLUDE common-data.ld.inc

    __heap_start = .;
    __heap_end = .;

    __stack = __stack_top;
}
