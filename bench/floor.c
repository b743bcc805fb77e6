/* The transport floor: the request and reply bytes of each benchmarked call,
 * exchanged with the fake peer by bare system calls (write, poll, read) and no
 * protocol work at all. What this costs, the pty and the peer cost anyone.
 *
 * Commands, one per line on stdin; each answer is one line on stdout:
 *   run PATH REQUEST_HEX REPLY_BYTES N PAUSE_US WARMUP
 *       -> CPU_NS RTT_NS... (N round trips; CPU is user + system over the N)
 *   idle N PAUSE_US
 *       -> CPU_NS (the loop and its pauses alone, without any exchange)
 *   marks PATH REQUEST_HEX REPLY_BYTES N WARMUP
 *       -> ok (WARMUP, then N, then 2N exchanges, each batch closed by a call to
 *          getppid(), for valgrind --tool=callgrind --dump-before=getppid)
 *   quit
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define MAX_BYTES 4096
#define MAX_CALLS 100000
#define TIMEOUT_MS 1000

static uint8_t request[MAX_BYTES];
static size_t request_len;
static uint8_t reply[MAX_BYTES];
static int64_t rtts[MAX_CALLS];

static int64_t now_ns(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static void pause_us(long us) {
    if (us <= 0) return;
    struct timespec ts = {.tv_sec = us / 1000000, .tv_nsec = (us % 1000000) * 1000};
    nanosleep(&ts, NULL);
}

static int parse_hex(const char *hex) {
    size_t n = strlen(hex);
    if (n % 2 || n / 2 > MAX_BYTES) return -1;
    for (size_t i = 0; i < n / 2; ++i) {
        unsigned byte;
        if (sscanf(hex + 2 * i, "%2x", &byte) != 1) return -1;
        request[i] = (uint8_t)byte;
    }
    request_len = n / 2;
    return 0;
}

static int open_port(const char *path) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct termios tty;
    if (tcgetattr(fd, &tty) == 0) {
        cfmakeraw(&tty);
        tty.c_cc[VMIN] = 0;
        tty.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &tty);
    }
    return fd;
}

/* One request out, `reply_len` bytes back. */
static int exchange(int fd, size_t reply_len) {
    size_t sent = 0;
    while (sent < request_len) {
        ssize_t n = write(fd, request + sent, request_len - sent);
        if (n > 0) {
            sent += (size_t)n;
        } else if (n < 0 && errno == EAGAIN) {
            struct pollfd out = {.fd = fd, .events = POLLOUT};
            poll(&out, 1, TIMEOUT_MS);
        } else if (n < 0 && errno != EINTR) {
            return -1;
        }
    }
    size_t got = 0;
    while (got < reply_len) {
        struct pollfd in = {.fd = fd, .events = POLLIN};
        int ready = poll(&in, 1, TIMEOUT_MS);
        if (ready == 0) return -2;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        ssize_t n = read(fd, reply + got, sizeof reply - got);
        if (n > 0) got += (size_t)n;
        else if (n == 0 || (errno != EAGAIN && errno != EINTR)) return -1;
    }
    return 0;
}

static void fail(const char *what) {
    printf("error %s %s\n", what, strerror(errno));
    fflush(stdout);
}

static void run(const char *path, size_t reply_len, long n, long pause, long warmup) {
    int fd = open_port(path);
    if (fd < 0) return fail("open");
    for (long i = 0; i < warmup; ++i) {
        if (exchange(fd, reply_len) != 0) { close(fd); return fail("warmup"); }
        pause_us(pause);
    }
    int64_t cpu0 = now_ns(CLOCK_PROCESS_CPUTIME_ID);
    for (long i = 0; i < n; ++i) {
        int64_t t0 = now_ns(CLOCK_MONOTONIC);
        int status = exchange(fd, reply_len);
        rtts[i] = now_ns(CLOCK_MONOTONIC) - t0;
        if (status != 0) { close(fd); return fail(status == -2 ? "timeout" : "exchange"); }
        pause_us(pause);
    }
    int64_t cpu = now_ns(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    close(fd);
    printf("%lld", (long long)cpu);
    for (long i = 0; i < n; ++i) printf(" %lld", (long long)rtts[i]);
    printf("\n");
    fflush(stdout);
}

static void idle(long n, long pause) {
    int64_t cpu0 = now_ns(CLOCK_PROCESS_CPUTIME_ID);
    for (long i = 0; i < n; ++i) {
        int64_t t0 = now_ns(CLOCK_MONOTONIC);
        rtts[i] = now_ns(CLOCK_MONOTONIC) - t0;
        pause_us(pause);
    }
    printf("%lld\n", (long long)(now_ns(CLOCK_PROCESS_CPUTIME_ID) - cpu0));
    fflush(stdout);
}

static void marks(const char *path, size_t reply_len, long n, long warmup) {
    int fd = open_port(path);
    if (fd < 0) return fail("open");
    for (long i = 0; i < warmup; ++i) exchange(fd, reply_len);
    getppid();
    for (long i = 0; i < n; ++i) exchange(fd, reply_len);
    getppid();
    for (long i = 0; i < 2 * n; ++i) exchange(fd, reply_len);
    getppid();
    close(fd);
    printf("ok\n");
    fflush(stdout);
}

int main(void) {
    char line[3 * MAX_BYTES];
    char cmd[16], path[256], hex[2 * MAX_BYTES + 1];
    while (fgets(line, sizeof line, stdin)) {
        long reply_len, n, pause, warmup;
        if (sscanf(line, "%15s", cmd) != 1) continue;
        if (strcmp(cmd, "quit") == 0) break;
        if (strcmp(cmd, "run") == 0 &&
            sscanf(line, "%*s %255s %8192s %ld %ld %ld %ld", path, hex, &reply_len, &n, &pause, &warmup) == 6 &&
            parse_hex(hex) == 0 && n > 0 && n <= MAX_CALLS) {
            run(path, (size_t)reply_len, n, pause, warmup);
        } else if (strcmp(cmd, "idle") == 0 && sscanf(line, "%*s %ld %ld", &n, &pause) == 2 && n > 0 &&
                   n <= MAX_CALLS) {
            idle(n, pause);
        } else if (strcmp(cmd, "marks") == 0 &&
                   sscanf(line, "%*s %255s %8192s %ld %ld %ld", path, hex, &reply_len, &n, &warmup) == 5 &&
                   parse_hex(hex) == 0) {
            marks(path, (size_t)reply_len, n, warmup);
        } else {
            printf("error bad-command\n");
            fflush(stdout);
        }
    }
    return 0;
}
