// The firmware's main thread: a POSIX thread on a stack of fixed size that we
// map ourselves, with a guard page below it. Its record tells the port where
// the stack lies; `delta` is the part at the top that the C library keeps for
// the thread's own descriptor and thread-local storage.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/kernel/thread_sim.h"

namespace sim {
namespace {

struct MainStart {
    int (*entry)(void);
    k_thread record;
    int result;
};

void *main_thread_body(void *arg) {
    auto *start = static_cast<MainStart *>(arg);
    // Everything above this frame belongs to the C library's thread set-up.
    uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t top = start->record.stack_info.start + start->record.stack_info.size;
    start->record.stack_info.delta = (top - frame) & ~uintptr_t{15}; // the top stays above every frame of entry()
    thread_set_current(&start->record);
    start->result = start->entry();
    return nullptr;
}

} // namespace

int run_main_thread(int (*entry)(void), size_t stack_size) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    stack_size = (stack_size + page - 1) & ~(page - 1);
    void *base = mmap(nullptr, stack_size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                      -1, 0);
    if (base == MAP_FAILED || mprotect(base, page, PROT_NONE) != 0) {
        std::perror("ferrolite: main thread stack");
        std::exit(1);
    }
    auto *start = new MainStart{};
    start->entry = entry;
    start->record.stack_info.start = reinterpret_cast<uintptr_t>(base) + page;
    start->record.stack_info.size = stack_size;
    start->record.prio = 0;
    start->record.name = "main";

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, reinterpret_cast<void *>(start->record.stack_info.start), stack_size);
    pthread_t thread;
    if (pthread_create(&thread, &attr, main_thread_body, start) != 0) {
        std::perror("ferrolite: main thread");
        std::exit(1);
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    // The thread's record stays valid after it ends: the port keeps a
    // pointer to the main thread's record.
    static std::vector<MainStart *> *finished = new std::vector<MainStart *>;
    finished->push_back(start);
    munmap(base, stack_size + page);
    return start->result;
}

} // namespace sim
