/* A small program the sandbox tests run inside the sandbox. Each argument
 * is one attempt; for each it prints "<attempt>: ok" or "<attempt>: <reason>".
 *
 *   read:PATH      open PATH for reading
 *   write:PATH     open an existing PATH for writing
 *   trunc:PATH     open an existing PATH for writing with truncation
 *   create:PATH    create PATH
 *   exec:PATH      run PATH (replaces this program when it succeeds)
 *   connect:PORT   TCP connect to 127.0.0.1:PORT
 *   bind:PORT      bind a TCP socket to 127.0.0.1:PORT
 *   abstract:NAME  connect to the abstract Unix socket NAME
 *   unix:PATH      connect to the Unix socket at PATH
 *   signal:PID     send signal 0 to PID
 *   env            print the number of environment variables
 *   stdin          print how many bytes standard input holds
 *   pause          wait forever
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

extern char** environ;

static void report(const char* attempt, int rc) {
  if (rc < 0) {
    printf("%s: %s\n", attempt, strerror(errno));
  } else {
    printf("%s: ok\n", attempt);
  }
  fflush(stdout);
}

static int open_and_close(const char* path, int flags) {
  int fd = open(path, flags, 0600);
  if (fd >= 0) close(fd);
  return fd;
}

static int tcp(const char* port, int do_bind) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons((unsigned short)atoi(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = do_bind ? bind(fd, (struct sockaddr*)&addr, sizeof addr)
                   : connect(fd, (struct sockaddr*)&addr, sizeof addr);
  int saved = errno;
  close(fd);
  errno = saved;
  return rc;
}

/* Connects to a Unix socket: at a path, or with an abstract name (a path
 * that starts with a zero byte). */
static int unix_connect(const char* name, int is_abstract) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  size_t off = is_abstract ? 1 : 0;
  size_t n = strlen(name);
  if (n > sizeof addr.sun_path - 1 - off) n = sizeof addr.sun_path - 1 - off;
  memcpy(addr.sun_path + off, name, n);
  int rc = connect(fd, (struct sockaddr*)&addr, (socklen_t)(offsetof(struct sockaddr_un, sun_path) + off + n));
  int saved = errno;
  close(fd);
  errno = saved;
  return rc;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* colon = strchr(a, ':');
    const char* arg = colon ? colon + 1 : "";
    size_t verb = colon ? (size_t)(colon - a) : strlen(a);
#define IS(v) (verb == strlen(v) && strncmp(a, v, verb) == 0)
    if (IS("read")) {
      report(a, open_and_close(arg, O_RDONLY));
    } else if (IS("write")) {
      report(a, open_and_close(arg, O_WRONLY));
    } else if (IS("trunc")) {
      report(a, open_and_close(arg, O_WRONLY | O_TRUNC));
    } else if (IS("create")) {
      report(a, open_and_close(arg, O_WRONLY | O_CREAT | O_EXCL));
    } else if (IS("exec")) {
      char* args[] = {(char*)arg, NULL};
      report(a, execv(arg, args));
    } else if (IS("connect")) {
      report(a, tcp(arg, 0));
    } else if (IS("bind")) {
      report(a, tcp(arg, 1));
    } else if (IS("abstract")) {
      report(a, unix_connect(arg, 1));
    } else if (IS("unix")) {
      report(a, unix_connect(arg, 0));
    } else if (IS("signal")) {
      report(a, kill((pid_t)atoi(arg), 0));
    } else if (IS("env")) {
      int n = 0;
      for (char** e = environ; e && *e; ++e) ++n;
      printf("env: %d\n", n);
    } else if (IS("stdin")) {
      char buf[256];
      ssize_t got, total = 0;
      while ((got = read(0, buf, sizeof buf)) > 0) total += got;
      printf("stdin: %zd\n", total);
    } else if (IS("pause")) {
      fflush(stdout);
      for (;;) pause();
    } else {
      printf("%s: unknown attempt\n", a);
    }
  }
  return 0;
}
