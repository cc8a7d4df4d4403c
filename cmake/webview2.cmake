# The WebView2 SDK for the Windows engine, restored from NuGet with the .NET
# SDK's client into the build folder on the first configuration (never
# committed). Version 1.0.4314.35 is the newest one served here: the engine
# asks the installed runtime for every newer interface at run time and does
# without it where the runtime lacks it, so the newest declarations cost
# nothing on older runtimes.
#
# Gives: the target webview2_sdk (the SDK's headers, and the engine's
# headers of glue for mingw-w64 in kerangka/win32/sdk), WEBVIEW2_HEADER (the
# path of WebView2.h) and WEBVIEW2_LOADER_DLL, the x64 loader that ships
# beside the executable (the SDK's static library is built for another
# compiler and is not used).
set(VELTARO_WEBVIEW2_VERSION 1.0.4314.35)
set(webview2_packages ${CMAKE_BINARY_DIR}/_deps/nuget)
set(webview2_package ${webview2_packages}/microsoft.web.webview2/${VELTARO_WEBVIEW2_VERSION})
set(webview2_native ${webview2_package}/build/native)

if(NOT EXISTS ${webview2_native}/include/WebView2.h OR NOT EXISTS ${webview2_native}/x64/WebView2Loader.dll)
  find_program(VELTARO_DOTNET dotnet)
  if(NOT VELTARO_DOTNET)
    message(FATAL_ERROR "The WebView2 SDK is restored from NuGet with `dotnet`, which is not on PATH")
  endif()
  set(restore_dir ${CMAKE_BINARY_DIR}/_deps/webview2-restore)
  file(MAKE_DIRECTORY ${restore_dir})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/webview2/restore.csproj ${restore_dir}/restore.csproj COPYONLY)
  message(STATUS "Restoring Microsoft.Web.WebView2 ${VELTARO_WEBVIEW2_VERSION} from NuGet into ${webview2_packages}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            ${VELTARO_DOTNET} restore restore.csproj --packages ${webview2_packages}
            -p:WebView2Version=${VELTARO_WEBVIEW2_VERSION}
    WORKING_DIRECTORY ${restore_dir}
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${webview2_native}/include/WebView2.h)
    message(FATAL_ERROR "Restoring the WebView2 SDK failed (exit ${rc}):\n${out}\n${err}")
  endif()
endif()

# The runtime version the SDK targets: the engine's environment options
# report it, as the SDK's own options object does.
file(STRINGS ${webview2_native}/include/WebView2EnvironmentOptions.h target_line
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
if(NOT target_line MATCHES "L\"([0-9.]+)\"")
  message(FATAL_ERROR "The WebView2 SDK's target runtime version was not found in WebView2EnvironmentOptions.h")
endif()
set(VELTARO_WEBVIEW2_TARGET_VERSION ${CMAKE_MATCH_1})

add_library(webview2_sdk INTERFACE)
target_compile_definitions(webview2_sdk INTERFACE KERANGKA_WEBVIEW2_TARGET_VERSION="${VELTARO_WEBVIEW2_TARGET_VERSION}")
target_include_directories(webview2_sdk SYSTEM INTERFACE ${PROJECT_SOURCE_DIR}/kerangka/win32/sdk
                                                         ${webview2_native}/include)
set(WEBVIEW2_HEADER ${webview2_native}/include/WebView2.h)
set(WEBVIEW2_LOADER_DLL ${webview2_native}/x64/WebView2Loader.dll)
