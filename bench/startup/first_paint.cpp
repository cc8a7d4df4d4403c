// Starts a program and measures, from just before it is started:
//   - the time until the loader page's first paint, seen on the X server as
//     the moment every probe pixel shows the page's dark-blue background;
//   - the peak memory of the program's process tree (the largest sum of the
//     resident sets of the program and all its descendants, sampled).
// Prints one line: first_paint_ms=<n> peak_rss_kib=<n>.
//
//   first_paint [--settle-ms N] [--timeout-ms N] -- program [args...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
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

// Resident set of every process whose ancestry reaches `root`, in KiB.
long tree_rss_kib(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, long> rss;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    parent[static_cast<pid_t>(pid)] = static_cast<pid_t>(ppid);
    std::ifstream statm("/proc/" + std::string(entry->d_name) + "/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    rss[static_cast<pid_t>(pid)] = resident * page_kib;
  }
  closedir(proc);
  long total = 0;
  for (const auto& [pid, kib] : rss) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        total += kib;
        break;
      }
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  double settle_ms = 3000, timeout_ms = 30000;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--settle-ms") && i + 1 < argc) settle_ms = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--timeout-ms") && i + 1 < argc) timeout_ms = std::atof(argv[++i]);
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: first_paint [--settle-ms N] [--timeout-ms N] -- program [args...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "first_paint: cannot open the display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  // Corners and edges of a full-screen window, away from the page's content.
  const std::vector<std::pair<int, int>> probes = {
      {40, 40}, {width - 40, 40}, {40, height - 40}, {width - 40, height - 40}, {width / 8, height / 2}};

  const double start = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[i + 1], argv + i + 1);
    _exit(127);
  }
  setpgid(child, child);

  double painted = -1;
  long peak = 0;
  double last_sample = 0;
  while (true) {
    const double t = now_ms();
    if (t - last_sample >= 10) {
      last_sample = t;
      const long rss = tree_rss_kib(child);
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
      if (all) painted = t - start;
    }
    if (painted >= 0 && t - start >= painted + settle_ms) break;
    if (t - start >= timeout_ms) break;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) break;
    usleep(1000);
  }
  kill(-child, SIGTERM);
  usleep(200000);
  kill(-child, SIGKILL);
  while (waitpid(-child, nullptr, 0) > 0) {
  }
  XCloseDisplay(display);
  if (painted < 0) {
    std::fprintf(stderr, "first_paint: no paint of the page seen\n");
    return 1;
  }
  std::printf("first_paint_ms=%.1f peak_rss_kib=%ld\n", painted, peak);
  return 0;
}
