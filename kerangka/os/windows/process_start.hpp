#pragma once
// How the operating-system layer starts processes, open to tests: they put a
// recording function in place of CreateProcessW to see its exact arguments.
#include <windows.h>

namespace kerangka::platform::windows {

using CreateProcessFunction = BOOL(WINAPI*)(LPCWSTR application, LPWSTR command_line,
                                            LPSECURITY_ATTRIBUTES process_attributes,
                                            LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                                            DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                                            LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION process_info);

// CreateProcessW unless a test replaced it.
extern CreateProcessFunction create_process;

}  // namespace kerangka::platform::windows
