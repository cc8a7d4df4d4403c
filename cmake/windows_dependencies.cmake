# Libraries of the Windows build that do not come with mingw-w64.
#
# nlohmann/json is header-only: Debian's headers are used as they are. They
# are reached through a folder of their own in the build tree that links to
# them, since putting the build machine's /usr/include on the cross
# compiler's search path would mix in its C library headers.
find_path(VELTARO_NLOHMANN_JSON_ROOT nlohmann/json.hpp
  PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VELTARO_NLOHMANN_JSON_ROOT)
  message(FATAL_ERROR "nlohmann/json.hpp not found in /usr/include (scripts/install-deps installs nlohmann-json3-dev)")
endif()
set(json_include ${CMAKE_BINARY_DIR}/_deps/json/include)
file(MAKE_DIRECTORY ${json_include})
file(CREATE_LINK ${VELTARO_NLOHMANN_JSON_ROOT}/nlohmann ${json_include}/nlohmann SYMBOLIC)
add_library(veltaro_nlohmann_json INTERFACE)
target_include_directories(veltaro_nlohmann_json SYSTEM INTERFACE ${json_include})
add_library(nlohmann_json::nlohmann_json ALIAS veltaro_nlohmann_json)

# The Brotli decoder, compiled from Debian's `brotli` source package, which
# scripts/fetch-brotli-source downloads and unpacks (with Debian's patches)
# into the build tree on the first configuration.
set(brotli_root ${CMAKE_BINARY_DIR}/_deps/brotli)
if(NOT EXISTS ${brotli_root}/source-dir)
  message(STATUS "Fetching Debian's brotli source package into ${brotli_root}")
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-brotli-source ${brotli_root}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Could not fetch the brotli source package (see above).")
  endif()
endif()
file(STRINGS ${brotli_root}/source-dir brotli_dir_name LIMIT_COUNT 1)
set(brotli_source ${brotli_root}/${brotli_dir_name}/c)
file(GLOB brotli_decoder_sources ${brotli_source}/common/*.c ${brotli_source}/dec/*.c)
if(NOT brotli_decoder_sources OR NOT EXISTS ${brotli_source}/include/brotli/decode.h)
  message(FATAL_ERROR "${brotli_source} does not hold the Brotli decoder; remove ${brotli_root} to fetch it again")
endif()
add_library(veltaro_brotli_decoder STATIC ${brotli_decoder_sources})
target_include_directories(veltaro_brotli_decoder SYSTEM PUBLIC ${brotli_source}/include)
# Code from elsewhere is compiled with its own warnings, not the project's.
set_property(TARGET veltaro_brotli_decoder PROPERTY COMPILE_OPTIONS "")
add_library(veltaro::brotli ALIAS veltaro_brotli_decoder)

# The WebView2 SDK (headers and loader DLL), restored from NuGet.
include(${CMAKE_CURRENT_LIST_DIR}/webview2.cmake)
