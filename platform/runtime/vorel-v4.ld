/* Navigation image VOREL-v4 on the LM4F120H5QR: 256 KB flash at 0, 32 KB SRAM at 0x20000000.
   Flash: the vector table first (its own section, 155 words), then code, constants and the data
   init tables. SRAM: zero-initialised data, the 4000-byte stack, initialised data (with the TLS
   block) and an 8-byte heap. */

MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
    SRAM  (rwx) : ORIGIN = 0x20000000, LENGTH = 32K
}

ENTRY(ResetISR)

__stack_size = 4000;
__heap_size = 8;

SECTIONS
{
    .intvecs : {
        KEEP(*(.intvecs))
    } > FLASH

    INCLUDE common-flash.ld.inc

    .bss (NOLOAD) : ALIGN(8) {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(8);
        __bss_end = .;
    } > SRAM

    .stack (NOLOAD) : ALIGN(8) {
        __stack_bottom = .;
        . += __stack_size;
        __stack_top = .;
    } > SRAM

    INCLUDE common-data.ld.inc

    .heap (NOLOAD) : ALIGN(8) {
        __heap_start = .;
        . += __heap_size;
        __heap_end = .;
    } > SRAM

    __stack = __stack_top;
}
