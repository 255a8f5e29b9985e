// Start-up code of the bare-metal image: the vector table, the reset handler
// (stack limit, FPU, static data, then board_main) and the fault handlers,
// which report on the host's standard error and end the emulation. The
// memory layout comes from mps2-an505.ld.
#include <stdint.h>
#include <string.h>

#include "ports/mps2-an505/board.h"
#include "ports/mps2-an505/semihosting.h"

extern "C" {
extern uint32_t __stack_top[];
extern uint32_t __stack_limit[];
extern uint32_t __data_start[];
extern uint32_t __data_end[];
extern const uint32_t __data_load[];
extern uint32_t __bss_start[];
extern uint32_t __bss_end[];
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);

void Reset_Handler(void);
void HardFault_Handler(void);
void MemManage_Handler(void);
void BusFault_Handler(void);
void UsageFault_Handler(void);
void SecureFault_Handler(void);
void Default_Handler(void);
void SysTick_Handler(void);
}

namespace {

volatile uint32_t &reg(uintptr_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }

constexpr uintptr_t kCpacr = 0xE000ED88;  // coprocessor access control
constexpr uintptr_t kCfsr = 0xE000ED28;   // configurable fault status
constexpr uintptr_t kHfsr = 0xE000ED2C;   // hard fault status
constexpr uintptr_t kShcsr = 0xE000ED24;  // system handler control and state

constexpr int kFaultStatus = 134;  // a crash: as a host program killed by abort

// Reports a fault and ends the run; there is no way back into the program.
[[noreturn]] void fault(const char *what) {
    char line[128];
    const char hex[] = "0123456789abcdef";
    size_t n = 0;
    for (const char *p = "fault: "; *p != '\0'; p++) {
        line[n++] = *p;
    }
    for (const char *p = what; *p != '\0' && n < 70; p++) {
        line[n++] = *p;
    }
    const uint32_t words[2] = {reg(kCfsr), reg(kHfsr)};
    const char *labels[2] = {" CFSR=", " HFSR="};
    for (int w = 0; w < 2; w++) {
        for (const char *p = labels[w]; *p != '\0'; p++) {
            line[n++] = *p;
        }
        for (int shift = 28; shift >= 0; shift -= 4) {
            line[n++] = hex[(words[w] >> shift) & 0xf];
        }
    }
    line[n++] = '\n';
    semihosting_write_stderr(line, n);
    semihosting_exit(kFaultStatus);
}

} // namespace

// The exception vectors of the ARMv8-M mainline profile; the board's device
// interrupts are never enabled, so none follow the system exceptions.
__attribute__((section(".vectors"), used)) void (*const vector_table[16])(void) = {
    reinterpret_cast<void (*)(void)>(__stack_top),
    Reset_Handler,
    Default_Handler,      // NMI
    HardFault_Handler,
    MemManage_Handler,
    BusFault_Handler,
    UsageFault_Handler,
    SecureFault_Handler,
    nullptr,
    nullptr,
    nullptr,
    Default_Handler,      // SVCall
    Default_Handler,      // debug monitor
    nullptr,
    Default_Handler,      // PendSV
    SysTick_Handler,
};

// Runs on the initial stack at the top of RAM. The stack limit register makes
// an overflow of the main stack fault instead of overwriting the heap; the
// FPU must be on before any floating-point instruction runs.
void Reset_Handler(void) {
    asm volatile("msr msplim, %0" : : "r"(__stack_limit));
    reg(kCpacr) |= 0xFu << 20;  // CP10 and CP11: full access
    asm volatile("dsb\n isb" ::: "memory");
    // Usage, bus and memory faults get their own handlers and names.
    reg(kShcsr) |= (1u << 16) | (1u << 17) | (1u << 18) | (1u << 19);

    memcpy(__data_start, __data_load,
           static_cast<size_t>(reinterpret_cast<char *>(__data_end) - reinterpret_cast<char *>(__data_start)));
    memset(__bss_start, 0,
           static_cast<size_t>(reinterpret_cast<char *>(__bss_end) - reinterpret_cast<char *>(__bss_start)));
    for (void (**init)(void) = __init_array_start; init < __init_array_end; init++) {
        (*init)();
    }
    semihosting_exit(board_main());
}

void HardFault_Handler(void) { fault("hard fault"); }
void MemManage_Handler(void) { fault("memory management fault"); }
void BusFault_Handler(void) { fault("bus fault"); }
void UsageFault_Handler(void) { fault("usage fault (a stack overflow sets STKOF)"); }
void SecureFault_Handler(void) { fault("secure fault"); }
void Default_Handler(void) { fault("unexpected exception"); }
