// Hardware information: the processor's unique identifier.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Copies up to `length` identifier bytes (8 on this board) into `buffer`;
// returns the number copied or -ENOSYS.
ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length);
