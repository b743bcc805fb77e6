#pragma once

#include <cstdint>

namespace motorbus::serial {

// Sets a baud rate that has no B constant. Returns 0 or an errno value.
int set_custom_baud_rate(int fd, uint32_t baud_rate);

}  // namespace motorbus::serial
