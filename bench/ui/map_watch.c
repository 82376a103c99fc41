/* Time from exec of a program to the first top-level window it maps, on the X display in $DISPLAY:
 *   map_watch TIMEOUT_MS PROGRAM [ARGS...]
 * prints "<milliseconds> <window name>" and ends the program. The root window is watched before the fork, so
 * a map cannot slip by between exec and the first look; no window manager runs, so the program's own map
 * request is what arrives. Exit 0 on a map, 1 when none came within TIMEOUT_MS or the program ended first. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* SIGTERM first so the program can leave its settings as it would; then, bounded, SIGKILL. */
static void End(pid_t Child) {
  kill(Child, SIGTERM);
  const double deadline = Now() + 3000;
  while (Now() < deadline) {
    if (waitpid(Child, NULL, WNOHANG) == Child) return;
    nanosleep(&(struct timespec){0, 10000000}, NULL);
  }
  kill(Child, SIGKILL);
  waitpid(Child, NULL, 0);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s TIMEOUT_MS PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const double timeout = atof(argv[1]);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "map_watch: cannot open the display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double begin = Now();
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    close(ConnectionNumber(display));
    execvp(argv[2], argv + 2);
    _exit(127);
  }

  const int fd = ConnectionNumber(display);
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || event.xmap.event != root || event.xmap.override_redirect) continue;
      const double ms = Now() - begin;
      char* name = NULL;
      XFetchName(display, event.xmap.window, &name);
      printf("%.1f %s\n", ms, name ? name : "?");
      fflush(stdout);
      if (name) XFree(name);
      End(child);
      XCloseDisplay(display);
      return 0;
    }
    const double left = begin + timeout - Now();
    if (left <= 0 || waitpid(child, NULL, WNOHANG) == child) break;
    struct pollfd p = {fd, POLLIN, 0};
    const int wait_ms = left < 20 ? (int)left + 1 : 20; /* a short slice, to notice the program's end */
    if (poll(&p, 1, wait_ms) < 0 && errno != EINTR) break;
  }
  fprintf(stderr, "map_watch: no window from %s within %.0f ms\n", argv[2], timeout);
  End(child);
  XCloseDisplay(display);
  return 1;
}
