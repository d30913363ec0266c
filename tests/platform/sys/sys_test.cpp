/*
 * Exercises the default platform services against the real operating system: the private temp
 * folder, file reads and writes, path conversion, shared-library loading, the process list, the
 * opener command, the assembled default platform and both clocks. Most tests get a fresh platform
 * from test::TestPlatform through the SysTest fixture and build their paths under its home folder.
 * Several tests point TMPDIR or VEQ_OPENER somewhere else through ScopedEnv, so the real
 * environment comes back when the test ends. The clock tests need no fixture and touch nothing on
 * disk.
 */
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "tests/support/test_platform.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veq {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back after.
class ScopedEnv {
public:
  // Only the pointer to the name is kept, so the name must outlive this object; every caller here
  // passes a string literal.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name))
      previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Restores the value seen at construction, or removes the variable if it was unset then; nested
  // guards on one name unwind in reverse order, so the outer value wins at the end.
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

private:
  const char* name_;
  std::optional<std::string> previous_;
};

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  // The stat result is not checked; when lstat fails, info stays zeroed and ModeOf returns 0,
  // which fails both the S_ISDIR and the 0700 checks.
  lstat(path.c_str(), &info);
  return info.st_mode;
}

class SysTest : public ::testing::Test {
protected:
  platform::FileSystem& files() { return *test_platform_.platform().files; }
  test::TestPlatform test_platform_;
};

TEST_F(SysTest, PrivateTempDirectoryIsMadeForTheUser) {
  ScopedEnv tmpdir("TMPDIR", test_platform_.home());
  auto files = platform::MakeDefaultFileSystem();
  std::string temp = files->TempDirectory();
  // The expected folder is "veqseal-" plus the effective user id, placed under TMPDIR, with a
  // trailing slash; for example, euid 1000 gives ".../veqseal-1000/".
  std::string expected = test_platform_.path("veqseal-" + std::to_string(geteuid()) + "/");
  EXPECT_EQ(temp, expected);
  EXPECT_TRUE(S_ISDIR(ModeOf(temp)));
  EXPECT_EQ(ModeOf(temp) & 0777, 0700u);
  // Asked again, the same folder.
  EXPECT_EQ(files->TempDirectory(), temp);
  // A second, separate file system object lands on the same folder, so the name does not change
  // from one instance to the next.
  EXPECT_EQ(platform::MakeDefaultFileSystem()->TempDirectory(), temp);
}

TEST_F(SysTest, TempDirectoryNeverUsesAFolderOthersCouldReach) {
  ScopedEnv tmpdir("TMPDIR", test_platform_.home());
  // This is the usual folder without its trailing slash, so it can serve both as a path to prepare
  // and as a prefix to compare against.
  const std::string usual = test_platform_.path("veqseal-" + std::to_string(geteuid()));
  struct Case {
    const char* label;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"a plain file", [&] { std::ofstream(usual) << "x"; }},
      {"a folder open to all",
       [&] {
         fs::create_directory(usual);
         chmod(usual.c_str(), 0777);
       }},
      {"a link to another folder",
       [&] {
         fs::create_directory(test_platform_.path("elsewhere"));
         chmod(test_platform_.path("elsewhere").c_str(), 0700);
         fs::create_directory_symlink(test_platform_.path("elsewhere"), usual);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // remove_all clears whatever the last case left at the usual path; for the symlink case it
    // removes the link and not its target.
    fs::remove_all(usual);
    c.prepare();
    std::string temp = platform::MakeDefaultFileSystem()->TempDirectory();
    EXPECT_NE(temp, usual + "/");
    // rfind with position 0 acts as a starts-with test: the fallback must be a sibling named after
    // the usual folder plus "-", not some unrelated path.
    EXPECT_EQ(temp.rfind(usual + "-", 0), 0u) << temp;
    EXPECT_TRUE(S_ISDIR(ModeOf(temp)));
    EXPECT_EQ(ModeOf(temp) & 0777, 0700u);
  }
}

TEST_F(SysTest, ConfiguredTempDirectoryIsUsedAsGiven) {
  // The test platform sets its own temp folder, so TMPDIR plays no part here; the folder is
  // returned with a trailing slash and is created on disk.
  EXPECT_EQ(files().TempDirectory(), test_platform_.path("tmp/"));
  EXPECT_TRUE(fs::is_directory(test_platform_.path("tmp")));
}

TEST_F(SysTest, FilesReadWriteAppendCopyAndRemove) {
  const std::string path = test_platform_.path("a.bin");
  // The seven bytes include an embedded NUL, so ReadAll, WriteAll and Size must all work on the
  // full length and not stop at the first zero byte.
  const std::string bytes("one\0two", 7);
  EXPECT_FALSE(files().Exists(path));
  EXPECT_EQ(files().ReadAll(path), std::nullopt);
  EXPECT_EQ(files().Size(path), std::nullopt);
  ASSERT_TRUE(files().WriteAll(path, bytes));
  EXPECT_EQ(files().ReadAll(path), bytes);
  EXPECT_EQ(files().Size(path), 7u);
  ASSERT_TRUE(files().Append(path, "!"));
  EXPECT_EQ(files().ReadAll(path), bytes + "!");
  ASSERT_TRUE(files().WriteAll(path, "short")); // truncates
  EXPECT_EQ(files().ReadAll(path), "short");
  ASSERT_TRUE(files().Copy(path, test_platform_.path("b.bin")));
  EXPECT_EQ(files().ReadAll(test_platform_.path("b.bin")), "short");
  EXPECT_TRUE(files().Remove(path));
  EXPECT_FALSE(files().Exists(path));
  // Removing a file that is already gone reports false rather than success.
  EXPECT_FALSE(files().Remove(path));
  // WriteAll does not create missing parent folders; the same write succeeds once
  // CreateDirectories has made them.
  EXPECT_FALSE(files().WriteAll(test_platform_.path("no/such/folder/x"), "x"));
  ASSERT_TRUE(files().CreateDirectories(test_platform_.path("no/such/folder")));
  EXPECT_TRUE(files().WriteAll(test_platform_.path("no/such/folder/x"), "x"));
}

TEST_F(SysTest, AtomicWriteReplacesTheFileWholeAndKeepsItsMode) {
  const std::string path = test_platform_.path("doc.docx");
  ASSERT_TRUE(files().WriteAtomically(path, "first"));
  EXPECT_EQ(files().ReadAll(path), "first");
  // The mode is set between the two writes, so the 0640 check shows the replacing write carried
  // over the existing file's permissions.
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(files().WriteAtomically(path, "second, longer"));
  EXPECT_EQ(files().ReadAll(path), "second, longer");
  EXPECT_EQ(ModeOf(path) & 0777, 0640u);
  // Nothing is left beside the file.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(test_platform_.home()))
    entries += entry.path().filename().string().rfind("doc.docx", 0) == 0;
  EXPECT_EQ(entries, 1);
  // A folder that does not exist fails cleanly.
  EXPECT_FALSE(files().WriteAtomically(test_platform_.path("missing/doc.docx"), "x"));
}

TEST_F(SysTest, PathsTurnBetweenTheSystemsFormAndTheNativeOne) {
  // "文件" in GBK, as the system holds a path, and in UTF-8, as the file system opens it.
  const std::string ansi = "/data/\xCE\xC4\xBC\xFE.cer";
  const std::string native = "/data/\xE6\x96\x87\xE4\xBB\xB6.cer";
  EXPECT_EQ(platform::NativePath(ansi), native);
  EXPECT_EQ(platform::AnsiPath(native), ansi);
  // Pure ASCII passes through unchanged, because those bytes mean the same in both encodings.
  EXPECT_EQ(platform::NativePath("/data/a.cer"), "/data/a.cer");
  // The system's '\\' between folders becomes '/'; a GBK character whose second byte is 0x5C
  // ("乗" is 0x81 0x5C) stays whole.
  EXPECT_EQ(platform::NativePath("/opt/veq\\\xCD\xBC\xC6\xAC\\IMAGE_ABOUTDLG.gif"),
            "/opt/veq/\xE5\x9B\xBE\xE7\x89\x87/IMAGE_ABOUTDLG.gif");
  EXPECT_EQ(platform::NativePath("/a/\x81\x5C.gif"), "/a/\xE4\xB9\x97.gif");
  EXPECT_EQ(platform::PathInFolder("/home/u", "MyFinger.txt"), "/home/u/MyFinger.txt");
  // PathInFolder adds a '/' only when the folder does not already end in one.
  EXPECT_EQ(platform::PathInFolder("/tmp/veq/", "a.dat"), "/tmp/veq/a.dat");
  // TempFilePath converts the name to its native form and appends it to TempDirectory, which
  // already ends in '/'.
  EXPECT_EQ(platform::TempFilePath("\xCE\xC4\xBC\xFE.cer"),
            files().TempDirectory() + "\xE6\x96\x87\xE4\xBB\xB6.cer");

  const struct {
    const char* path;
    const char* folder;
  } folders[] = {{"/usr/lib/libveqesforword.so", "/usr/lib"},
                 {"/libveqesforword.so", ""},
                 {"libveqesforword.so", ""},
                 {"build/lib/", "build/lib"}};
  for (const auto& c : folders)
    EXPECT_EQ(platform::FolderOf(c.path), c.folder) << c.path;
}

TEST_F(SysTest, ModulesLoadSymbolsAndReportErrors) {
  auto modules = platform::MakeDefaultModules();
  EXPECT_EQ(modules->Load(test_platform_.path("missing.so")), nullptr);
  // A failed Load leaves a message in LastError; the test only checks that the message is not
  // empty.
  EXPECT_NE(modules->LastError(), "");
  // The C library is loaded by its soname through the normal search path, so this test assumes a
  // glibc system.
  HMODULE libc = modules->Load("libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(modules->Symbol(libc, "getpid"), nullptr);
  EXPECT_EQ(modules->Symbol(libc, "NoSuchFunction"), nullptr);
  EXPECT_NE(modules->LastError(), "");
  modules->Free(libc);
}

TEST_F(SysTest, ProcessesIncludeOurselvesAndOwnNames) {
  auto processes = platform::MakeDefaultProcesses();
  processes->AddOwnName("WINWORD.EXE");
  // The name is added twice, yet the count below must be one, so ModuleBaseNames drops duplicate
  // names.
  processes->AddOwnName("WINWORD.EXE");
  auto names = processes->ModuleBaseNames();
  char self[4096] = {};
  // readlink does not write a terminating NUL; the zeroed buffer and the size minus one keep a
  // terminator in place.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string base = fs::path(self).filename().string();
  EXPECT_NE(std::find(names.begin(), names.end(), base), names.end()) << base;
  EXPECT_EQ(std::count(names.begin(), names.end(), "WINWORD.EXE"), 1);
}

TEST_F(SysTest, ShellRunsTheOpenerWithTheTargetAsOneArgument) {
  // The opener records its arguments, one per line, so we see exactly what it was given.
  const std::string record = test_platform_.path("opened.txt");
  const std::string opener = test_platform_.path("opener.sh");
  // The script sends its output to the record with '>', so each Open replaces the record; the
  // check right after Open passes only if the opener has finished writing by then.
  std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << record
                        << "'\n";
  chmod(opener.c_str(), 0700);
  ScopedEnv env("VEQ_OPENER", opener);
  auto shell = platform::MakeDefaultShell();
  struct Case {
    std::string target;
    std::string recorded;
  };
  const Case cases[] = {
      {"http://example.com/a?b=1&c=2", "http://example.com/a?b=1&c=2\n"},
      {"/tmp/a file; rm -rf x $(id)", "/tmp/a file; rm -rf x $(id)\n"},
      {"-n", "./-n\n"}, // never read as an option
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(shell->Open(c.target)) << c.target;
    std::ifstream in(record);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, c.recorded);
  }
  EXPECT_FALSE(shell->Open(""));
  // Pointing VEQ_OPENER at a missing file makes Open fail; this guard is destroyed before the
  // outer one, so the variable is put back in the right order.
  ScopedEnv missing("VEQ_OPENER", test_platform_.path("no-such-opener"));
  EXPECT_FALSE(shell->Open("x"));
}

TEST_F(SysTest, DefaultPlatformKeepsEverythingUnderItsHome) {
  platform::PlatformOptions options;
  options.home = test_platform_.path("home");
  options.temp_dir = test_platform_.path("home/tmp");
  auto made = platform::MakeDefaultPlatform(options);
  EXPECT_EQ(made->home, options.home);
  EXPECT_NE(made->library_dir, "");
  ASSERT_TRUE(made->text && made->clock && made->files && made->modules && made->processes &&
              made->shell && made->registry);
  // The temp folder is given without a trailing slash and comes back with one.
  EXPECT_EQ(made->files->TempDirectory(), options.temp_dir + "/");
  HKEY key = nullptr;
  ASSERT_EQ(made->registry->CreateKey(HKEY_LOCAL_MACHINE, "Probe", KEY_WRITE, &key), ERROR_SUCCESS);
  made->registry->CloseKey(key);
  // Creating a key under HKEY_LOCAL_MACHINE and closing it leaves a .reg file named after that
  // root in the registry folder under home.
  EXPECT_TRUE(fs::exists(options.home + "/registry/HKEY_LOCAL_MACHINE.reg"));
}

TEST(ClockTest, SystemClockFollowsTheTimeOfDay) {
  auto clock = platform::MakeSystemClock();
  std::int64_t before = std::time(nullptr);
  std::int64_t now = clock->Now();
  EXPECT_GE(now, before);
  EXPECT_LE(now, std::time(nullptr));
  // The two calls are made in order, so TickCount must not decrease from one call to the next.
  EXPECT_LE(clock->TickCount(), clock->TickCount());
}

TEST(ClockTest, FixedClockMovesOnlyWhenTold) {
  platform::FixedClock clock;
  EXPECT_EQ(clock.Now(), 1173103689);
  clock.Advance(60);
  EXPECT_EQ(clock.Now(), 1173103749);
  // Ticks start at zero and Advance adds 1000 per second, so Advance(60) gives 60000; AdvanceTicks
  // then adds raw ticks on top of that.
  EXPECT_EQ(clock.TickCount(), 60000u);
  clock.AdvanceTicks(5);
  EXPECT_EQ(clock.TickCount(), 60005u);
}

} // namespace
} // namespace veq
