// termios2 lives in <asm/termbits.h>, which cannot share a translation unit
// with <termios.h>; hence this file of its own.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "motorbus/serial/custom_baud.hpp"

namespace motorbus::serial {

int set_custom_baud_rate(int fd, uint32_t baud_rate) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return errno;
    settings.c_cflag &= ~CBAUD;
    settings.c_cflag |= BOTHER;
    settings.c_ispeed = baud_rate;
    settings.c_ospeed = baud_rate;
    if (ioctl(fd, TCSETS2, &settings) != 0) return errno;
    return 0;
}

}  // namespace motorbus::serial
