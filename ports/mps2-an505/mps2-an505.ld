/* Memory map of the emulated MPS2 AN505 board (a Cortex-M33, secure
   addresses): code and read-only data in the 4 MiB code RAM at 0x10000000,
   everything writable in the two adjacent 2 MiB RAMs at 0x38000000. RAM
   holds the static data, a small C heap for the C library, the outer heap's
   pool and, at the top, the main stack (whose lowest word is the stack
   limit register's value). The RAM drive lies in the code RAM.

   The emulated board has far more RAM than the real one. The pool is made
   exactly as large as the real board's (the RAM its static data leaves,
   ports/zephyr-fl/supervisor/port_heap.cpp), so that programs meet the same
   memory limits here as in the host build; the stack is as large as the
   host build's main thread's. */
ENTRY(Reset_Handler)

MEMORY
{
    CODE (rx) : ORIGIN = 0x10000000, LENGTH = 4M
    RAM (rwx) : ORIGIN = 0x38000000, LENGTH = 4M
}

STACK_SIZE = 1M;
C_HEAP_SIZE = 64K;
POOL_SIZE = 717064;

SECTIONS
{
    .text :
    {
        KEEP(*(.vectors))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        . = ALIGN(4);
    } > CODE

    .ARM.exidx :
    {
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    } > CODE

    /* The RAM drive's bytes, in the code RAM beside the code: RAM at
       0x38000000 has no room for them next to the pool and the stack. */
    .drive (NOLOAD) : ALIGN(4096)
    {
        *(.drive .drive.*)
    } > CODE

    .data : ALIGN(8)
    {
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(8);
        __data_end = .;
    } > RAM AT > CODE
    __data_load = LOADADDR(.data);

    .bss (NOLOAD) : ALIGN(8)
    {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(8);
        __bss_end = .;
    } > RAM

    .c_heap (NOLOAD) : ALIGN(8)
    {
        __c_heap_start = .;
        . += C_HEAP_SIZE;
        __c_heap_end = .;
    } > RAM

    .pool (NOLOAD) : ALIGN(8)
    {
        __pool_start = .;
        . += POOL_SIZE;
        __pool_end = .;
    } > RAM

    __stack_limit = ORIGIN(RAM) + LENGTH(RAM) - STACK_SIZE;
    __stack_top = ORIGIN(RAM) + LENGTH(RAM);
    ASSERT(__pool_end <= __stack_limit, "the static data leaves no room for the outer heap and the stack")

}
