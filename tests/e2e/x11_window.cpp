// Makes a plain X11 window for a screensaver to draw into, as xscreensaver and
// xsecurelock hand one over: prints its id (0x hexadecimal) on a line of its own, maps
// it and keeps it until killed. Usage: x11_window WIDTH HEIGHT.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x11_window WIDTH HEIGHT\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_window: cannot open the display\n");
    return 1;
  }
  const auto width = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  const auto height = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display,
                                            RootWindow(display, screen),
                                            0,
                                            0,
                                            width,
                                            height,
                                            0,
                                            WhitePixel(display, screen),
                                            WhitePixel(display, screen));
  XStoreName(display, window, "screensaver window");
  XSelectInput(display, window, KeyPressMask | ButtonPressMask | StructureNotifyMask);
  XMapWindow(display, window);
  XSync(display, False);
  std::printf("0x%lx\n", window);
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
