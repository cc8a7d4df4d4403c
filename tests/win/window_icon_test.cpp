// The default window icon read from this program's own icon resource (the
// program's resources are linked in), and the resources themselves: the icon
// group, the version information and the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "kerangka/backend.hpp"

namespace {

namespace platform = kerangka::platform;

// Reads the whole file. A file that cannot be opened gives an empty vector, which the icon test
// treats as "no image of this size". A short read is cut to the bytes actually read.
std::vector<std::uint8_t> read_file(const std::wstring& path) {
  std::vector<std::uint8_t> bytes;
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size{};
  ::GetFileSizeEx(file, &size);
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  DWORD got = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

// A null module means this program's own resources. A missing resource gives an empty span, which
// the callers' size checks then reject.
std::span<const std::uint8_t> resource(LPCWSTR type, LPCWSTR name) {
  const HRSRC found = ::FindResourceW(nullptr, name, type);
  if (found == nullptr) return {};
  const HGLOBAL loaded = ::LoadResource(nullptr, found);
  return {static_cast<const std::uint8_t*>(::LockResource(loaded)), ::SizeofResource(nullptr, found)};
}

TEST(WindowIcon, IsTheExecutablesIconAtTheSystemSize) {
  const int metric_x = ::GetSystemMetrics(SM_CXICON);
  const int metric_y = ::GetSystemMetrics(SM_CYICON);
  // A metric below 1 falls back to 32.
  const std::uint32_t width = metric_x < 1 ? 32 : static_cast<std::uint32_t>(metric_x);
  const std::uint32_t height = metric_y < 1 ? 32 : static_cast<std::uint32_t>(metric_y);

  const std::optional<kerangka::RgbaImage> icon = platform::load_window_icon({});
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, width);
  EXPECT_EQ(icon->height, height);
  // Four bytes per pixel: 32 by 32 gives 4096 bytes.
  ASSERT_EQ(icon->pixels.size(), std::size_t{width} * height * 4);

  // At a size the group holds, Windows takes that image as it is: its pixels
  // are the PNG's, decoded on the build machine.
  const std::vector<std::uint8_t> expected =
      read_file(wintest::self_folder() + L"\\icon-" + std::to_wstring(width) + L".rgba");
  if (width != height || expected.empty()) GTEST_SKIP() << "no image of " << width << "x" << height << " in the group";
  ASSERT_EQ(expected.size(), icon->pixels.size());
  std::size_t differing = 0, first = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The post-increment is zero only on the first mismatch, so only the first differing index is
    // kept while all mismatches are counted.
    if (expected[i] != icon->pixels[i] && differing++ == 0) first = i;
  }
  EXPECT_EQ(differing, 0u) << "first difference at byte " << first << " (pixel " << first / 4 << ", channel "
                           << first % 4 << "): " << int{icon->pixels[first]} << " instead of " << int{expected[first]};
}

TEST(Resources, IconGroupHoldsSevenPngImages) {
#pragma pack(push, 2)
  struct GroupHeader {
    WORD reserved, type, count;
  };
  struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
  };
#pragma pack(pop)
  const auto group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), sizeof(GroupHeader));
  GroupHeader header;
  // Copied out with memcpy because resource bytes need not be aligned for WORD or DWORD reads.
  std::memcpy(&header, group.data(), sizeof header);
  EXPECT_EQ(header.type, 1);
  ASSERT_EQ(header.count, 7);
  ASSERT_GE(group.size(), sizeof header + 7 * sizeof(GroupEntry));
  const unsigned edges[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < 7; ++i) {
    GroupEntry entry;
    std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
    // The width and height are one byte each, so 256 is stored as 0 and mapped back here before
    // comparing.
    EXPECT_EQ(entry.width == 0 ? 256u : entry.width, edges[i]);
    EXPECT_EQ(entry.height == 0 ? 256u : entry.height, edges[i]);
    EXPECT_EQ(entry.bit_count, 32);
    const auto image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    // The group's byte count must match the icon resource's size exactly.
    ASSERT_EQ(image.size(), entry.bytes);
    ASSERT_GE(image.size(), 8u);
    // The first eight bytes must be the PNG signature.
    EXPECT_EQ(std::memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8), 0) << edges[i] << " px is not stored as PNG";
  }
}

std::wstring version_text(const std::vector<std::uint8_t>& info, const std::wstring& name) {
  void* value = nullptr;
  UINT length = 0;
  // Only the string table under this one block name is read; strings under any other block read as
  // "<missing>".
  const std::wstring path = L"\\StringFileInfo\\042104B0\\" + name;
  if (!::VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return L"<missing>";
  // The length counts the terminating null, so one is dropped. A failed query or a zero length
  // gives "<missing>".
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(Resources, VersionInformationNamesTheProduct) {
  const std::wstring self = wintest::self_path();
  const DWORD size = ::GetFileVersionInfoSizeW(self.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(self.c_str(), 0, size, info.data()));

  EXPECT_EQ(version_text(info, L"ProductName"), L"Veltaro PRO Online");
  EXPECT_EQ(version_text(info, L"CompanyName"), L"Tamberlo");
  EXPECT_EQ(version_text(info, L"FileDescription"), L"Veltaro PRO Online - aplikasi desktop Windows");
  EXPECT_EQ(version_text(info, L"OriginalFilename"), L"VeltaroOnline.exe");
  EXPECT_EQ(version_text(info, L"ProductVersion"), L"1.0.0");
  EXPECT_EQ(version_text(info, L"FileVersion"), L"1.0.0");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG puts 1 in the high word and 0 in the low word: major 1, minor 0. A zero low part
  // gives 0.0 for the last two parts, matching the "1.0.0" strings.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(Resources, ManifestAsksForCommonControls6AndPerMonitorDpi) {
  // The program's own manifest, not a default one of the toolchain.
  const auto manifest = resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  // An absent manifest gives empty text, so every search below fails and prints it.
  const std::string text(manifest.begin(), manifest.end());
  // Exact substring searches, so any change to spacing, quoting or attribute order in the manifest
  // fails these checks.
  EXPECT_NE(text.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos) << text;
  EXPECT_NE(text.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos) << text;
  EXPECT_NE(text.find(">true/pm</dpiAware>"), std::string::npos) << text;
}

}  // namespace
