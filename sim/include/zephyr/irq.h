// The interrupt lock: one global lock that every simulated interrupt handler
// holds while it runs. irq_lock nests; its key restores the previous level.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

unsigned int irq_lock(void);
void irq_unlock(unsigned int key);

#ifdef __cplusplus
}
#endif
