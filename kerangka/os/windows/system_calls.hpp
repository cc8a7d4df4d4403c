#pragma once
// The system calls of the operating-system layer whose exact arguments
// matter and cannot be seen from outside under Wine (the creation flags of a
// process, the stack reservation of a thread). Tests put recording functions
// in their place.
#include <windows.h>

namespace kerangka::platform::windows {

using CreateProcessFunction = BOOL(WINAPI*)(LPCWSTR application, LPWSTR command_line,
                                            LPSECURITY_ATTRIBUTES process_attributes,
                                            LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                                            DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                                            LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION process_info);
using CreateThreadFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size,
                                             LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creation_flags,
                                             LPDWORD thread_id);

// CreateProcessW and CreateThread unless a test replaced them.
extern CreateProcessFunction create_process;
extern CreateThreadFunction create_thread;

}  // namespace kerangka::platform::windows
