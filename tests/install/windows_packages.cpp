// windows_packages.cpp - the Windows packages as a user gets them, under wine
// in a virtual X display (Xvfb + openbox), in a prefix of this process's own
// (a copy of the Windows build's, its wineserver ended by its pid):
//   - the zip's exe as Windows loads it: a GUI program that needs no DLL of
//     ours, with its icon groups (1 and "MAINICON"), version and manifest;
//   - the zip unpacked, its exe started from another folder: the window
//     comes, A saves x.png into that folder (not beside the exe), a close
//     ends it with status 0;
//   - the installer run silently: the files, the Start-menu shortcut and the
//     Apps & features entry; the toy started through its shortcut saves
//     x.png into the user's Pictures folder; the silent uninstall leaves the
//     prefix's files and the uninstall key as they were before the install.
//
// Run: brisomel_windows_packages --zip=ZIP --setup=SETUP --wine-run=scripts/wine-run
//      --prefix=BASE --version=VERSION (CTest passes them).
#include <gtest/gtest.h>
#include <stdlib.h>    // Required for: mkdtemp
#include <sys/stat.h>  // Required for: chmod

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "drivers/xsession.h"

namespace fs = std::filesystem;

namespace {

struct Arguments {
  std::string zip;      // brisomel-<version>-win64.zip
  std::string setup;    // brisomel-<version>-setup.exe
  std::string wineRun;  // scripts/wine-run
  std::string basePrefix;
  std::string version;  // the project's
};

Arguments args;
std::string root;    // this process's scratch: the prefix, launchers, folders
std::string prefix;
std::string setUpError;

constexpr const char* uninstallKey =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\org.brisomel.Brisomel";

// A program run under wine in this process's prefix, its output kept (cmd,
// reg, winepath are wine's own; their services are left out of the pipes).
e2e::CommandResult underWine(const std::vector<std::string>& argv, double timeout = 60.0) {
  std::string command = "'" + args.wineRun + "' '" + prefix + "'";
  for (const std::string& a : argv) command += " '" + a + "'";
  return e2e::runCommand({"sh", "-c", command + " </dev/null 2>/dev/null"}, timeout);
}

// A Windows path of the prefix as the Unix path it stands for.
std::string unixPath(const std::string& windowsPath) {
  std::string out = underWine({"winepath", "-u", windowsPath}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string expandedVariable(const std::string& name) {
  std::string out = underWine({"cmd", "/c", "echo %" + name + "%"}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Every file and directory of the prefix's drive C, but for the scratch
// folders the system itself writes (Temp, caches).
std::set<std::string> driveFiles() {
  std::set<std::string> names;
  const fs::path drive = fs::path(prefix) / "drive_c";
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(drive, error); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), drive).string();
    if (name.find("/Temp") != std::string::npos || name.find("/INetCache") != std::string::npos) continue;
    names.insert(name);
  }
  return names;
}

// A launcher the Toy starts as it starts the Linux build: the command under
// wine in this process's prefix.
std::string launcher(const std::string& name, const std::string& command) {
  const std::string path = root + "/" + name;
  e2e::writeFile(path, "#!/bin/sh\nexec '" + args.wineRun + "' '" + prefix + "' " + command + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// The toy started by `program` in `workDir`: its window comes, A saves x.png
// there, and the window's close ends it with status 0.
void expectStartSaveAndClose(const std::string& program, const std::string& workDir) {
  e2e::Toy toy;
  e2e::ToyOptions options;
  options.workDir = workDir;
  options.stderrPath = root + "/stderr.txt";
  std::string error;
  ASSERT_TRUE(toy.start(program, options, error)) << error;
  ASSERT_TRUE(toy.findWindow(30.0, error)) << error << "\nstderr: " << toy.stderrText();
  EXPECT_EQ(e2e::windowName(toy.window()), "Brisomel");
  // A again until it acts: the toy takes no debounced key in its first 14 passes.
  const double until = e2e::nowSeconds() + 10.0;
  while (!fs::exists(workDir + "/x.png") && e2e::nowSeconds() < until) {
    EXPECT_TRUE(e2e::tapKey("a"));
    e2e::sleepSeconds(0.5);
  }
  EXPECT_TRUE(fs::exists(workDir + "/x.png")) << "A saves x.png into the working folder";
  EXPECT_TRUE(e2e::closeWindow(toy.window()));
  EXPECT_EQ(toy.waitExit(20.0), 0) << "stderr: " << toy.stderrText();
}

class WindowsPackages : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(setUpError.empty()) << setUpError; }
};

// The exe as mingw's binutils read it: its header and imports (objdump), its
// resources (windres, back to a resource script).
TEST_F(WindowsPackages, TheZipsExeIsAGuiProgramNeedingNoDllOfOursWithItsResources) {
  const std::string unpacked = root + "/resources";
  fs::create_directories(unpacked);
  ASSERT_EQ(e2e::runCommand({"sh", "-c", "cd '" + unpacked + "' && cmake -E tar xf '" + args.zip + "'"}).status, 0);
  const std::string exe = (fs::path(unpacked) / fs::path(args.zip).stem() / "brisomel.exe").string();
  const e2e::CommandResult header = e2e::runCommand({"x86_64-w64-mingw32-objdump", "-p", exe});
  ASSERT_EQ(header.status, 0) << header.err;
  EXPECT_NE(header.out.find("(Windows GUI)"), std::string::npos) << "the GUI subsystem";
  std::string ours;
  for (size_t at = header.out.find("DLL Name: "); at != std::string::npos; at = header.out.find("DLL Name: ", at + 1)) {
    const std::string dll = header.out.substr(at + 10, header.out.find('\n', at) - at - 10);
    if (dll.rfind("lib", 0) == 0) ours += " " + dll;  // libstdc++-6, libgcc_s_seh-1, libwinpthread-1
  }
  EXPECT_EQ(ours, "") << "DLLs that would have to ship beside the exe";
  const e2e::CommandResult resources = e2e::runCommand({"x86_64-w64-mingw32-windres", "-i", exe, "-O", "rc"});
  ASSERT_EQ(resources.status, 0) << resources.err;
  const std::string& rc = resources.out;
  const std::vector<std::string> wanted = {
      "\n1 14 /* RT_GROUP_ICON */", "\"MAINICON\" 14 /* RT_GROUP_ICON */",
      "VALUE \"FileVersion\", \"" + args.version + "\"", "VALUE \"ProductName\", \"Brisomel\"",
      "1 24 /* RT_MANIFEST */", "PerMonitorV2", ">UTF-8<"};
  for (const std::string& part : wanted) {
    EXPECT_NE(rc.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(rc.find("Common-Controls"), std::string::npos) << "no common controls are asked for";
}

TEST_F(WindowsPackages, TheZipsExeStartedFromAnotherFolderSavesThereAndEndsWithZero) {
  const std::string unpacked = root + "/unpacked", elsewhere = root + "/elsewhere";
  fs::create_directories(unpacked);
  fs::create_directories(elsewhere);
  ASSERT_EQ(e2e::runCommand({"sh", "-c", "cd '" + unpacked + "' && cmake -E tar xf '" + args.zip + "'"}).status, 0);
  const fs::path folder = fs::path(unpacked) / fs::path(args.zip).stem();
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"brisomel.exe", "ipag.ttf", "IPA_Font_License.txt", "README.txt"}));
  expectStartSaveAndClose(launcher("zip-toy", "'" + (folder / "brisomel.exe").string() + "'"), elsewhere);
  EXPECT_FALSE(fs::exists(folder / "x.png")) << "nothing is written beside the exe";
}

TEST_F(WindowsPackages, TheInstallerInstallsStartsInPicturesAndUninstallsLeavingNothing) {
  const std::set<std::string> before = driveFiles();
  ASSERT_NE(underWine({"reg", "query", uninstallKey}).status, 0) << "no entry before the install";
  ASSERT_EQ(underWine({args.setup, "/S"}, 120.0).status, 0) << "the silent install";

  const std::string installDir = unixPath(expandedVariable("LOCALAPPDATA") + "\\Programs\\Brisomel");
  for (const char* file : {"brisomel.exe", "ipag.ttf", "IPA_Font_License.txt", "README.txt", "uninstall.exe"}) {
    EXPECT_TRUE(fs::exists(installDir + "/" + file)) << file << " in " << installDir;
  }
  const std::string shortcut = unixPath(expandedVariable("APPDATA") + "\\Microsoft\\Windows\\Start Menu\\Programs\\Brisomel.lnk");
  EXPECT_TRUE(fs::exists(shortcut)) << shortcut;
  const std::string entry = underWine({"reg", "query", uninstallKey}).out;
  for (const char* value : {"DisplayName", "DisplayIcon", "DisplayVersion", "Publisher", "UninstallString"}) {
    EXPECT_NE(entry.find(value), std::string::npos) << value << " in the Apps & features entry:\n" << entry;
  }
  EXPECT_NE(entry.find("brisomel.exe,0"), std::string::npos) << "its icon is the exe's:\n" << entry;

  // Started as the Start menu starts it: through the shortcut, whose folder is Pictures.
  const std::string pictures = unixPath(expandedVariable("USERPROFILE") + "\\Pictures");
  ASSERT_TRUE(fs::is_directory(pictures)) << pictures;
  fs::remove(pictures + "/x.png");
  // wine's start cannot wait for what a shortcut starts (it gets no process
  // handle back): the launcher waits for the toy's window to go instead.
  const std::string viaShortcut = root + "/shortcut-toy";
  e2e::writeFile(viaShortcut, "#!/bin/sh\n'" + args.wineRun + "' '" + prefix + "' start /unix '" + shortcut +
                                  "' || exit 1\nsleep 1\n"
                                  "while xdotool search --name '^Brisomel$' >/dev/null; do sleep 0.2; done\n");
  chmod(viaShortcut.c_str(), 0755);
  expectStartSaveAndClose(viaShortcut, pictures);
  EXPECT_TRUE(fs::exists(pictures + "/x.png")) << "the shortcut starts the toy in Pictures";
  fs::remove(pictures + "/x.png");

  // NSIS's uninstaller copies itself away and returns at once: wait for the files to go.
  ASSERT_EQ(underWine({installDir + "/uninstall.exe", "/S"}, 60.0).status, 0);
  // A machine busy with other builds has taken more than 30 s over it.
  const double until = e2e::nowSeconds() + 120.0;
  while (fs::exists(installDir) && e2e::nowSeconds() < until) e2e::sleepSeconds(0.1);
  EXPECT_FALSE(fs::exists(installDir)) << "the install folder is gone";
  EXPECT_FALSE(fs::exists(shortcut)) << "the shortcut is gone";
  EXPECT_NE(underWine({"reg", "query", uninstallKey}).status, 0) << "the Apps & features entry is gone";
  std::string added;
  for (const std::string& name : driveFiles()) {
    if (!before.count(name)) added += "\n  " + name;
  }
  EXPECT_EQ(added, "") << "left behind on drive C";
}

// The display and the prefix every case shares.
class PackagesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brisomel-packages-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      setUpError = "mkdtemp failed";
      return;
    }
    root = pattern;
    prefix = root + "/prefix";
    const e2e::CommandResult copied = e2e::runCommand({args.wineRun, "--copy", args.basePrefix, prefix}, 120.0);
    if (copied.status != 0) {
      setUpError = "wine-run --copy failed: " + copied.err;
      return;
    }
    if (!display_.start(setUpError)) setUpError = "virtual display: " + setUpError;
  }
  void TearDown() override {
    if (!root.empty()) e2e::runCommand({args.wineRun, "--end", prefix}, 30.0);
    display_.stop();
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }

 private:
  e2e::VirtualDisplay display_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::pair<const char*, std::string*> names[] = {
      {"--zip=", &args.zip}, {"--setup=", &args.setup}, {"--wine-run=", &args.wineRun}, {"--prefix=", &args.basePrefix},
      {"--version=", &args.version}};
  for (int i = 1; i < argc; ++i) {
    for (const auto& [name, value] : names) {
      if (std::strncmp(argv[i], name, std::strlen(name)) == 0) *value = argv[i] + std::strlen(name);
    }
  }
  ::testing::AddGlobalTestEnvironment(new PackagesEnvironment);
  return RUN_ALL_TESTS();
}
