/* A PID controller for plantsim serve in C (POSIX sockets, C11).
 *
 * It says hello to the rig, then answers every measurement datagram with one
 * command datagram until the rig sends its end datagram. The arithmetic is the
 * command's PID (inputs.NAME.type = "pid") term by term in the same order, so
 * that against `plantsim serve --lockstep` it gives the log of the PID scenario
 * bit for bit; the gains are those of examples/twin_rotor_pid_elevation.toml.
 * Build it in ISO C mode, so that no multiply-add is fused:
 *
 *     cc -std=c11 -O2 -o pid_client examples/rig/pid_client.c
 *     ./pid_client 127.0.0.1 47800
 */
#define _POSIX_C_SOURCE 200112L
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

/* The datagram layout of docs/rig.md, version 1, all little-endian. */
enum { HEADER = 32, MAX_VALUES = 1024 };
enum { MEASUREMENTS = 1, COMMANDS = 2, HELLO = 3, STOP = 4, END = 5 };

static void put(unsigned char *out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = (unsigned char)(value >> (8 * i));
}

static uint64_t get(const unsigned char *in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= (uint64_t)in[i] << (8 * i);
  return value;
}

static uint64_t bits_of(double x) {
  uint64_t u;
  memcpy(&u, &x, sizeof u);
  return u;
}

static double double_of(uint64_t u) {
  double x;
  memcpy(&x, &u, sizeof x);
  return x;
}

/* Encodes a datagram of `count` values into `out`; returns its size. */
static size_t encode(unsigned char *out, int kind, uint64_t sequence, double time, const double *values, int count) {
  memcpy(out, "PSRG", 4);
  put(out + 4, 1, 2);
  put(out + 6, (uint64_t)kind, 2);
  put(out + 8, sequence, 8);
  put(out + 16, bits_of(time), 8);
  put(out + 24, (uint64_t)count, 4);
  put(out + 28, 0, 4);
  for (int i = 0; i < count; ++i) put(out + HEADER + 8 * i, bits_of(values[i]), 8);
  return HEADER + 8 * (size_t)count;
}

struct pid {
  double kp, ki, kd, sample_time, setpoint, bias, lower, upper;
  double integral, previous;
  int has_previous;
};

static double pid_sample(struct pid *p, double y) {
  const double error = p->setpoint - y;
  const double derivative = p->has_previous ? -p->kd * (y - p->previous) / p->sample_time : 0.0;
  const double summed = p->integral + p->ki * p->sample_time * error;
  const double unlimited = p->bias + p->kp * error + summed + derivative;
  double command = unlimited;
  int winding_up = 0;
  if (unlimited > p->upper) {
    command = p->upper;
    winding_up = error > 0.0;
  } else if (unlimited < p->lower) {
    command = p->lower;
    winding_up = error < 0.0;
  }
  if (!winding_up) p->integral = summed;
  p->previous = y;
  p->has_previous = 1;
  return command;
}

int main(int argc, char **argv) {
  const char *host = argc > 1 ? argv[1] : "127.0.0.1";
  const char *port = argc > 2 ? argv[2] : "47800";
  struct pid pid = {0.3, 0.1, 0.2, 0.02, 10.0, 6.0, 0.0, 9.5, 0.0, 0.0, 0};
  const int measure = 0; /* phi_e_deg, the first output element */

  struct addrinfo hints = {0}, *rig = NULL;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  if (getaddrinfo(host, port, &hints, &rig) != 0) {
    fprintf(stderr, "pid_client: '%s' port '%s' is not a numeric address and port\n", host, port);
    return 2;
  }
  const int fd = socket(rig->ai_family, SOCK_DGRAM, 0);
  /* Connected: only the rig's datagrams reach this socket. */
  if (fd < 0 || connect(fd, rig->ai_addr, rig->ai_addrlen) != 0) {
    perror("pid_client: socket");
    return 1;
  }
  freeaddrinfo(rig);
  static unsigned char buffer[HEADER + 8 * MAX_VALUES];
  /* Hello every half second until the first datagram comes back (the rig may not listen yet). */
  struct timeval timeout = {0, 500000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  uint64_t sequence = 0;
  for (;;) {
    send(fd, buffer, encode(buffer, HELLO, ++sequence, 0.0, NULL, 0), 0);
    if (recv(fd, buffer, sizeof buffer, MSG_PEEK) >= 0) break;
    if (errno == ECONNREFUSED) nanosleep(&(struct timespec){0, 500000000}, NULL); /* nobody bound to the port yet */
    if (sequence == 60) {
      fprintf(stderr, "pid_client: no answer from the rig in 30 s\n");
      return 1;
    }
  }
  timeout.tv_sec = 10;
  timeout.tv_usec = 0;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  long answered = 0;
  double time = 0.0;
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0) {
      perror("pid_client: no datagram from the rig");
      return 1;
    }
    if (got < HEADER || memcmp(buffer, "PSRG", 4) != 0 || get(buffer + 4, 2) != 1) continue;
    const int kind = (int)get(buffer + 6, 2);
    const uint64_t count = get(buffer + 24, 4);
    if ((uint64_t)got != HEADER + 8 * count) continue;
    time = double_of(get(buffer + 16, 8));
    if (kind == END) break;
    if (kind != MEASUREMENTS || count <= (uint64_t)measure) continue;
    const double y = double_of(get(buffer + HEADER + 8 * measure, 8));
    const double command = pid_sample(&pid, y);
    send(fd, buffer, encode(buffer, COMMANDS, ++sequence, time, &command, 1), 0);
    ++answered;
  }
  printf("answered %ld measurements; the rig ended at t = %.17g\n", answered, time);
  close(fd);
  return 0;
}
