// Times programs from inside Wine, so that the figures hold no start of a
// Wine process for the timer itself. Each measure alternates the program and
// its baseline round by round (the order swapping every round) and prints
// the median, minimum and maximum of each and the ratio of the medians.
//
//   launch_timer second <program> <baseline> <rounds>
//       a copy of <program> runs (it is started first and left running);
//       each round times a further start of <program> until it exits (it
//       hands its notice over and ends) and a start of <baseline> until it
//       exits.
//   launch_timer dialog <program> <baseline> <rounds>
//       each round times, from the start, until the process shows a window
//       titled "Error" with its button (the task dialog), then ends it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double now_ms() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER count;
  ::QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

PROCESS_INFORMATION start(const std::wstring& program) {
  std::wstring line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "cannot start %ls: %lu\n", program.c_str(), ::GetLastError());
    std::exit(1);
  }
  ::CloseHandle(info.hThread);
  return info;
}

struct Search {
  DWORD pid;
  bool found = false;
};

bool shows_dialog(DWORD pid) {
  Search search{pid};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        wchar_t title[16] = {};
        ::GetWindowTextW(window, title, 16);
        if (owner != s.pid || std::wstring(title) != L"Error") return TRUE;
        if (::FindWindowExW(window, nullptr, L"Button", nullptr) == nullptr) return TRUE;
        s.found = true;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

double time_to_exit(const std::wstring& program) {
  const double begin = now_ms();
  const PROCESS_INFORMATION info = start(program);
  ::WaitForSingleObject(info.hProcess, 60'000);
  const double took = now_ms() - begin;
  ::CloseHandle(info.hProcess);
  return took;
}

double time_to_dialog(const std::wstring& program) {
  const double begin = now_ms();
  const PROCESS_INFORMATION info = start(program);
  double took = -1;
  while (now_ms() - begin < 60'000) {
    if (shows_dialog(info.dwProcessId)) {
      took = now_ms() - begin;
      break;
    }
    if (::WaitForSingleObject(info.hProcess, 1) == WAIT_OBJECT_0) break;
  }
  ::TerminateProcess(info.hProcess, 1);
  ::WaitForSingleObject(info.hProcess, 10'000);
  ::CloseHandle(info.hProcess);
  return took;
}

struct Figures {
  double median, low, high;
};

Figures figures(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

void report(const char* what, const std::vector<double>& program, const std::vector<double>& baseline) {
  const Figures p = figures(program);
  const Figures b = figures(baseline);
  std::printf("%s: program median %.1f ms (%.1f-%.1f), baseline median %.1f ms (%.1f-%.1f), ratio %.2f\n", what,
              p.median, p.low, p.high, b.median, b.low, b.high, p.median / b.median);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: launch_timer second|dialog <program> <baseline> <rounds>\n");
    return 2;
  }
  const std::wstring mode = argv[1];
  const std::wstring program = argv[2];
  const std::wstring baseline = argv[3];
  const int rounds = std::max(1, _wtoi(argv[4]));
  std::vector<double> program_times, baseline_times;

  if (mode == L"second") {
    // The running copy: started first, its notice window awaited.
    const PROCESS_INFORMATION first = start(program);
    for (int i = 0; i < 600 && !shows_dialog(first.dwProcessId); ++i) ::Sleep(50);
    for (int round = 0; round < rounds; ++round) {
      if (round % 2 == 0) {
        program_times.push_back(time_to_exit(program));
        baseline_times.push_back(time_to_exit(baseline));
      } else {
        baseline_times.push_back(time_to_exit(baseline));
        program_times.push_back(time_to_exit(program));
      }
    }
    ::TerminateProcess(first.hProcess, 1);
    ::CloseHandle(first.hProcess);
    report("second start to its exit, against a trivial program's start and exit", program_times, baseline_times);
  } else if (mode == L"dialog") {
    for (int round = 0; round < rounds; ++round) {
      if (round % 2 == 0) {
        program_times.push_back(time_to_dialog(program));
        baseline_times.push_back(time_to_dialog(baseline));
      } else {
        baseline_times.push_back(time_to_dialog(baseline));
        program_times.push_back(time_to_dialog(program));
      }
    }
    report("start to the missing-runtime dialog, against a trivial program's task dialog", program_times,
           baseline_times);
  } else {
    return 2;
  }
  return 0;
}
