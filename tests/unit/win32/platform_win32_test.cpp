// The platform seam on Windows: folders from USERPROFILE and APPDATA, UTF-8 at the interface
// and UTF-16 at the system, backslash paths, file attributes kept, read-only files refused.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/support.h"
#include "win32_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempFolder;
using win32test::ScopedWideEnv;

TEST(PlatformWin32, OwnProgramPathIsThisTest) {
  wchar_t module[32768];
  const DWORD n = ::GetModuleFileNameW(nullptr, module, 32768);
  ASSERT_GT(n, 0u);
  auto self = platform::ownProgramPath();
  ASSERT_TRUE(self.ok()) << self.error();
  EXPECT_EQ(self->native(), std::wstring(module, n));
  EXPECT_EQ(self->extension(), ".exe");
}

struct FolderVariable {
  const char* name;
  const wchar_t* variable;
  platform::Result<fs::path> (*read)();
};

class PlatformFolders : public testing::TestWithParam<FolderVariable> {};

TEST_P(PlatformFolders, FromTheVariableWithNonAsciiText) {
  ScopedWideEnv env(GetParam().variable, L"C:\\Users\\墨芮 帮办\\AppData");
  auto folder = GetParam().read();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder->native(), L"C:\\Users\\墨芮 帮办\\AppData");
}

TEST_P(PlatformFolders, EmptyOrMissingIsAnError) {
  {
    ScopedWideEnv env(GetParam().variable, L"");
    EXPECT_FALSE(GetParam().read().ok());
  }
  ScopedWideEnv env(GetParam().variable, std::nullopt);
  auto folder = GetParam().read();
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.error().find(win32test::utf8(GetParam().variable)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, PlatformFolders,
    testing::Values(FolderVariable{"home", L"USERPROFILE", platform::homeFolder},
                    FolderVariable{"app_data", L"APPDATA", platform::appDataFolder}),
    [](const testing::TestParamInfo<FolderVariable>& info) {
      return std::string(info.param.name);
    });

TEST(PlatformWin32, ExecutableSuffix) { EXPECT_EQ(platform::executableSuffix(), ".exe"); }

TEST(PlatformWin32, HomeIsNotTakenFromHome) {
  ScopedWideEnv profile(L"USERPROFILE", std::nullopt);
  ScopedWideEnv home(L"HOME", L"C:\\elsewhere");
  EXPECT_FALSE(platform::homeFolder().ok());
}

TEST(PlatformWin32, EnvironmentVariableIsUtf8) {
  {
    ScopedWideEnv env(L"MORVEX_TEST_VALUE", L"墨芮 \U0001F600 x");
    EXPECT_EQ(platform::environmentVariable("MORVEX_TEST_VALUE"), "墨芮 \xF0\x9F\x98\x80 x");
  }
  {
    ScopedWideEnv env(L"MORVEX_TEST_VALUE", L"");
    EXPECT_EQ(platform::environmentVariable("MORVEX_TEST_VALUE"), "");
  }
  ScopedWideEnv env(L"MORVEX_TEST_VALUE", std::nullopt);
  EXPECT_EQ(platform::environmentVariable("MORVEX_TEST_VALUE"), std::nullopt);
}

TEST(PlatformWin32, CreateFoldersWithBackslashesAndNonAsciiNames) {
  TempFolder t;
  const fs::path deep = t.path() / L"墨芮" / L"a b" / L"帮办";
  ASSERT_EQ(deep.native().find(L'/'), std::wstring::npos);
  ASSERT_TRUE(platform::createFolders(deep).ok());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(platform::createFolders(deep).ok());
  // Forward slashes are separators too.
  const fs::path mixed = fs::path(t.path().native() + L"/x/y\\z");
  ASSERT_TRUE(platform::createFolders(mixed).ok());
  EXPECT_TRUE(fs::is_directory(t.path() / "x" / "y" / "z"));
}

TEST(PlatformWin32, CreateFoldersFailsWhereAFileStands) {
  TempFolder t;
  testsupport::writeFile(t.path() / "file", "mine");
  auto below = platform::createFolders(t.path() / "file" / "a" / "b");
  ASSERT_FALSE(below.ok());
  EXPECT_NE(below.error().find("file"), std::string::npos) << below.error();
  EXPECT_FALSE(platform::createFolders(t.path() / "file").ok());
  EXPECT_EQ(readFile(t.path() / "file"), "mine");
}

TEST(PlatformWin32, WriteWholeFileMakesAnOrdinaryWritableFile) {
  TempFolder t;
  const fs::path f = t.path() / L"墨芮.md";
  ASSERT_TRUE(platform::writeWholeFile(f, "line\nline\n").ok());
  EXPECT_EQ(readFile(f), "line\nline\n") << "bytes as given: no CR added";
  const DWORD attributes = ::GetFileAttributesW(f.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            0u);
}

TEST(PlatformWin32, WriteWholeFileKeepsAttributesOfAnExistingFile) {
  TempFolder t;
  const fs::path f = t.path() / "hidden.txt";
  ASSERT_TRUE(platform::writeWholeFile(f, std::string(5000, 'x')).ok());
  ASSERT_TRUE(::SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(platform::writeWholeFile(f, "short\n").ok());
  EXPECT_EQ(readFile(f), "short\n");
  EXPECT_NE(::GetFileAttributesW(f.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST(PlatformWin32, WriteWholeFileRefusesAReadOnlyFileAndLeavesItUnchanged) {
  TempFolder t;
  const fs::path f = t.path() / "SKILL.md";
  testsupport::writeFile(f, "old text");
  ASSERT_TRUE(::SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(platform::writeWholeFile(f, "new").ok());
  ::SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(readFile(f), "old text");
}

TEST(PlatformWin32, TerminateEndsWithExitCodeOne) {
  auto p = platform::startHidden(testsupport::sleeperProgram(), {});
  ASSERT_TRUE(p.ok()) << p.error();
  HANDLE watch = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(p->id()));
  ASSERT_NE(watch, nullptr);
  platform::terminate(*p);
  EXPECT_EQ(::WaitForSingleObject(watch, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(::GetExitCodeProcess(watch, &code));
  EXPECT_EQ(code, 1u);
  ::CloseHandle(watch);
}

}  // namespace
