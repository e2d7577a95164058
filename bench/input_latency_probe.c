// The input-latency bench's eye and finger on an X display.
//
//   input_latency_probe latency WINDOW X Y W H KEY1 KEY2 TRIALS
//     Presses KEY1 and KEY2 in turn through XTEST, TRIALS times in all. Before each press
//     the rectangle (window coordinates) must have stood still for 60 ms, then a further
//     random part of a 60 Hz period passes, so that presses fall anywhere in a frame. From
//     the press, the rectangle is read with XShmGetImage as fast as the server answers
//     until a pixel differs; the key is then let go. Prints one line per trial,
//     "trial MICROSECONDS" ("trial timeout" when nothing changed within 500 ms), and
//     last "polls PER_SECOND".
//   input_latency_probe rate WINDOW SECONDS
//     Counts the window's presents through the DAMAGE extension (one drawing into the
//     window, however many rectangles it reports) for SECONDS; prints "rate PER_SECOND".
//
// Every wait is bounded; the exit code is 0 only when the display and window were usable.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static void sleep_us(double us) {
  if (us <= 0) return;
  struct timespec t = {(time_t)(us / 1e6), (long)((us - (time_t)(us / 1e6) * 1e6) * 1e3)};
  nanosleep(&t, NULL);
}

static int fail(const char* what) {
  fprintf(stderr, "input_latency_probe: %s\n", what);
  return 2;
}

static int latency(Display* dpy, Window win, int x, int y, int w, int h, const char* key1,
                   const char* key2, int trials) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, win, &attrs)) return fail("no such window");
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > attrs.width || y + h > attrs.height)
    return fail("the rectangle is not inside the window");
  KeyCode codes[2] = {XKeysymToKeycode(dpy, XStringToKeysym(key1)),
                      XKeysymToKeycode(dpy, XStringToKeysym(key2))};
  if (!codes[0] || !codes[1]) return fail("unknown key");
  if (!XShmQueryExtension(dpy)) return fail("no MIT-SHM");
  int event, error, major, minor;
  if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) return fail("no XTEST");

  XShmSegmentInfo shm;
  XImage* image = XShmCreateImage(dpy, attrs.visual, (unsigned)attrs.depth, ZPixmap, NULL, &shm,
                                  (unsigned)w, (unsigned)h);
  if (!image) return fail("cannot make a shared image");
  const size_t bytes = (size_t)image->bytes_per_line * (size_t)image->height;
  shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shm.shmid < 0) return fail("shmget");
  shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
  shm.readOnly = False;
  if (!XShmAttach(dpy, &shm)) return fail("cannot attach the shared image");
  XSync(dpy, False);
  shmctl(shm.shmid, IPC_RMID, NULL);  // gone once both ends let go
  unsigned char* base = malloc(bytes);
  if (!base) return fail("out of memory");

  const double period = 1e6 / 60, still = 60000, limit = 500000;
  long polls = 0;
  double polling = 0;
  srand48((long)now_us());
  for (int i = 0; i < trials; ++i) {
    // Wait for the rectangle to stand still (at most 2 s), then for a random part of a period.
    XShmGetImage(dpy, win, image, x, y, AllPlanes);
    memcpy(base, image->data, bytes);
    double since = now_us();
    const double give_up = since + 2e6;
    while (now_us() - since < still && now_us() < give_up) {
      sleep_us(2000);
      XShmGetImage(dpy, win, image, x, y, AllPlanes);
      if (memcmp(base, image->data, bytes) != 0) {
        memcpy(base, image->data, bytes);
        since = now_us();
      }
    }
    sleep_us(drand48() * period);
    XShmGetImage(dpy, win, image, x, y, AllPlanes);
    memcpy(base, image->data, bytes);

    const KeyCode code = codes[i % 2];
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XFlush(dpy);
    const double pressed = now_us();
    double seen = -1;
    for (;;) {
      XShmGetImage(dpy, win, image, x, y, AllPlanes);
      ++polls;
      const double t = now_us();
      if (memcmp(base, image->data, bytes) != 0) {
        seen = t;
        break;
      }
      if (t - pressed > limit) break;
    }
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    // Taken by the server before anything else happens, such as another client moving the
    // focus: a release that reached another window would leave the key held in this one.
    XSync(dpy, False);
    const double end = seen >= 0 ? seen : now_us();
    polling += end - pressed;
    if (seen >= 0)
      printf("trial %.0f\n", seen - pressed);
    else
      printf("trial timeout\n");
    fflush(stdout);
  }
  printf("polls %.0f\n", polling > 0 ? polls * 1e6 / polling : 0.0);
  XShmDetach(dpy, &shm);
  shmdt(shm.shmaddr);
  free(base);
  return 0;
}

static int rate(Display* dpy, Window win, double seconds) {
  int event_base, error_base;
  if (!XDamageQueryExtension(dpy, &event_base, &error_base)) return fail("no DAMAGE");
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, win, &attrs)) return fail("no such window");
  Damage damage = XDamageCreate(dpy, win, XDamageReportRawRectangles);
  XSync(dpy, False);
  // Events already queued belong to drawing before the count began.
  XEvent e;
  while (XPending(dpy)) XNextEvent(dpy, &e);
  long presents = 0;
  const double start = now_us(), end = start + seconds * 1e6;
  while (now_us() < end) {
    while (XPending(dpy)) {
      XNextEvent(dpy, &e);
      if (e.type == event_base + XDamageNotify && !((XDamageNotifyEvent*)&e)->more) ++presents;
    }
    sleep_us(500);
  }
  XDamageDestroy(dpy, damage);
  printf("rate %.2f\n", presents * 1e6 / (now_us() - start));
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: latency WINDOW X Y W H KEY1 KEY2 TRIALS | rate WINDOW SECONDS");
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) return fail("cannot open the display");
  const Window win = (Window)strtoul(argc > 2 ? argv[2] : "0", NULL, 0);
  if (strcmp(argv[1], "latency") == 0 && argc == 10)
    return latency(dpy, win, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]), argv[7],
                   argv[8], atoi(argv[9]));
  if (strcmp(argv[1], "rate") == 0 && argc == 4) return rate(dpy, win, atof(argv[3]));
  return fail("usage: latency WINDOW X Y W H KEY1 KEY2 TRIALS | rate WINDOW SECONDS");
}
