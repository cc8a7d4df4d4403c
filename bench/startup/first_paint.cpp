// Starts a program and measures, from just before it is started:
//   - the time until the loader page's first paint, seen on the X server as
//     the moment every probe pixel shows the page's dark-blue background;
//   - the peak memory of the program's process tree (the largest sum of the
//     resident sets of every process it started, sampled). The probe is a
//     child subreaper, so helpers that detach by a double fork (a crash
//     handler, say) are counted too;
//   - with --close, once memory has settled: the time from asking the window
//     manager to close the program's windows until its first process is gone;
//   - with --second-starts N, once memory has settled: N more starts of the
//     same command while the first runs, each from just before its start to
//     its exit (the hand-off to the running copy).
// Prints one line: first_paint_ms=<n> peak_rss_kib=<n> [close_ms=<n>]
// [second_start_ms=<n>,<n>,...].
//
//   first_paint [--settle-ms N] [--timeout-ms N] [--close] [--second-starts N] -- program [args...]
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The loader page's background: a deep blue, far from GTK's light window
// background and from the black of an empty screen.
bool is_page_background(unsigned long pixel) {
  const unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
  return b >= 30 && b > r + 15 && b > g + 5 && r < 90;
}

// Every process below `root` (not `root` itself), found through each
// thread's list of children: far cheaper than reading every process on a busy
// machine, so the probe takes little of the CPU it measures.
std::vector<pid_t> descendants(pid_t root) {
  std::vector<pid_t> found;
  std::vector<pid_t> queue{root};
  while (!queue.empty()) {
    const pid_t pid = queue.back();
    queue.pop_back();
    const std::string tasks_path = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(tasks_path.c_str());
    if (!tasks) continue;
    while (const dirent* task = readdir(tasks)) {
      if (task->d_name[0] == '.') continue;
      std::ifstream children(tasks_path + "/" + task->d_name + "/children");
      long child = 0;
      while (children >> child) {
        found.push_back(static_cast<pid_t>(child));
        queue.push_back(static_cast<pid_t>(child));
      }
    }
    closedir(tasks);
  }
  return found;
}

// Resident set of everything the probe started, in KiB.
long tree_rss_kib() {
  static const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
  long total = 0;
  for (pid_t pid : descendants(getpid())) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    if (statm >> size >> resident) total += resident * page_kib;
  }
  return total;
}

pid_t start(char** argv) {
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    dup2(STDERR_FILENO, STDOUT_FILENO);  // the probe's own output stays one line
    execvp(argv[0], argv);
    _exit(127);
  }
  setpgid(child, child);
  return child;
}

// Waits for `pid` to end, up to `timeout_ms`; its exit status, or -1.
int wait_exit(pid_t pid, double timeout_ms) {
  const double until = now_ms() + timeout_ms;
  while (now_ms() < until) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(200);
  }
  return -1;
}

// The top-level windows (as the window manager lists them) that belong to a
// process the probe started.
std::vector<Window> program_windows(Display* display) {
  std::vector<Window> windows;
  const auto mine = descendants(getpid());
  const std::set<pid_t> ours(mine.begin(), mine.end());
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                         1024, False, XA_WINDOW, &type, &format, &count, &after, &data) != Success || !data) {
    return windows;
  }
  const auto* list = reinterpret_cast<const Window*>(data);
  for (unsigned long k = 0; k < count; ++k) {
    unsigned char* pid_data = nullptr;
    unsigned long pid_count = 0;
    if (XGetWindowProperty(display, list[k], XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &pid_count, &after, &pid_data) == Success && pid_data) {
      const auto pid = static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(pid_data));
      if (pid_count == 1 && ours.count(pid)) windows.push_back(list[k]);
      XFree(pid_data);
    }
  }
  XFree(data);
  return windows;
}

// Asks the window manager to close a window, as its close button does.
void request_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager or taskbar: a user's request
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Ends every process the probe started, orphans included.
void end_all(pid_t child) {
  kill(-child, SIGTERM);
  usleep(200000);
  for (int pass = 0; pass < 10; ++pass) {
    const auto left = descendants(getpid());
    if (left.empty()) break;
    for (pid_t pid : left) kill(pid, SIGKILL);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    usleep(20000);
  }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  double settle_ms = 3000, timeout_ms = 30000;
  bool close_after = false;
  int second_starts = 0;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--settle-ms") && i + 1 < argc) settle_ms = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--timeout-ms") && i + 1 < argc) timeout_ms = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--close")) close_after = true;
    else if (!std::strcmp(argv[i], "--second-starts") && i + 1 < argc) second_starts = std::atoi(argv[++i]);
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr,
                 "usage: first_paint [--settle-ms N] [--timeout-ms N] [--close] [--second-starts N] -- program "
                 "[args...]\n");
    return 2;
  }
  char** command = argv + i + 1;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "first_paint: cannot open the display\n");
    return 2;
  }
  // Orphans of the program's processes become the probe's children, so they
  // are counted, and ended with the rest.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const Window root = DefaultRootWindow(display);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  // Corners and edges of a full-screen window, away from the page's content.
  const std::vector<std::pair<int, int>> probes = {
      {40, 40}, {width - 40, 40}, {40, height - 40}, {width - 40, height - 40}, {width / 8, height / 2}};

  const double started = now_ms();
  const pid_t child = start(command);

  double painted = -1;
  long peak = 0;
  double last_sample = 0;
  bool ended = false;
  while (true) {
    const double t = now_ms();
    if (t - last_sample >= 10) {
      last_sample = t;
      const long rss = tree_rss_kib();
      if (rss > peak) peak = rss;
    }
    if (painted < 0) {
      bool all = true;
      for (const auto& [x, y] : probes) {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
        if (image) XDestroyImage(image);
        if (!is_page_background(pixel)) {
          all = false;
          break;
        }
      }
      if (all) painted = t - started;
    }
    if (painted >= 0 && t - started >= painted + settle_ms) break;
    if (t - started >= timeout_ms) break;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    usleep(1000);
  }

  std::string extra;
  int failed = 0;
  if (painted >= 0 && !ended && second_starts > 0) {
    extra += " second_start_ms=";
    for (int k = 0; k < second_starts && !failed; ++k) {
      const double begun = now_ms();
      const pid_t second = start(command);
      const int status = wait_exit(second, 20000);
      const double took = now_ms() - begun;
      if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "first_paint: a second start did not end by itself with 0\n");
        kill(-second, SIGKILL);
        failed = 1;
      }
      char value[32];
      std::snprintf(value, sizeof value, "%s%.1f", k ? "," : "", took);
      extra += value;
      usleep(300000);  // let the running copy finish the hand-off before the next
    }
  }
  if (painted >= 0 && !ended && close_after && !failed) {
    const auto windows = program_windows(display);
    if (windows.empty()) {
      std::fprintf(stderr, "first_paint: no window of the program to close\n");
      failed = 1;
    } else {
      const double asked = now_ms();
      for (Window window : windows) request_close(display, window);
      XFlush(display);
      const int status = wait_exit(child, 10000);
      if (status < 0) {
        std::fprintf(stderr, "first_paint: the program did not end within 10 s of the close\n");
        failed = 1;
      } else {
        char value[48];
        std::snprintf(value, sizeof value, " close_ms=%.1f", now_ms() - asked);
        extra += value;
      }
    }
  }
  end_all(child);
  XCloseDisplay(display);
  if (painted < 0) {
    std::fprintf(stderr, "first_paint: no paint of the page seen\n");
    return 1;
  }
  if (failed) return 1;
  std::printf("first_paint_ms=%.1f peak_rss_kib=%ld%s\n", painted, peak, extra.c_str());
  return 0;
}
