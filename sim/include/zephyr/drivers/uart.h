// UARTs with the interrupt-driven interface. The USB serial console is such a
// device: its interrupt handler runs in interrupt context whenever received
// data is ready (while the receive interrupt is enabled) or the transmitter
// has room (while the transmit interrupt is enabled).
#pragma once

#include <stdint.h>

#include <zephyr/device.h>

typedef void (*uart_irq_callback_user_data_t)(const struct device *dev, void *user_data);

int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb,
                                    void *user_data); // 0 or -ENOSYS
void uart_irq_rx_enable(const struct device *dev);
void uart_irq_rx_disable(const struct device *dev);
void uart_irq_tx_enable(const struct device *dev);
void uart_irq_tx_disable(const struct device *dev);
int uart_irq_update(const struct device *dev);   // 1
int uart_irq_rx_ready(const struct device *dev); // 1 when received bytes can be read
int uart_irq_tx_ready(const struct device *dev); // room in the transmitter, 0 when full
int uart_irq_is_pending(const struct device *dev);
int uart_fifo_read(const struct device *dev, uint8_t *rx_data, int size);      // bytes read
int uart_fifo_fill(const struct device *dev, const uint8_t *tx_data, int size); // bytes taken
void uart_poll_out(const struct device *dev, unsigned char out_char);          // waits for room
int uart_poll_in(const struct device *dev, unsigned char *p_char);             // 0, or -1 when empty

// Line control: UART_LINE_CTRL_DTR reads 1 while the host holds the port
// open with its sending side, 0 once the host has finished sending for good
// and the device has handed every received byte to the interrupt handler.
// A change of the line state calls the interrupt handler (with the receive
// interrupt enabled) even when no byte is ready.
#define UART_LINE_CTRL_DTR (1u << 2)
int uart_line_ctrl_get(const struct device *dev, uint32_t ctrl, uint32_t *val); // 0 or -ENOSYS
