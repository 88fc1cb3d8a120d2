#pragma once
// Where a program of the tool finds its files, installed or not.
//
// Started from a program folder (one that holds Images/: the build tree's run folders, the demo,
// the screenshot script) everything is relative to the current folder: pictures in Images/,
// the log in Logs/. Started from anywhere else (the menu
// starts it in the user's home folder), the pictures come from the package's data folder found
// relative to the executable, and the log goes where Linux keeps an application's logs.

#include <filesystem>
#include <string>

namespace install {

inline constexpr const char* kPicturesFolderName = "Images";

// Whether `folder` holds a folder named Images.
bool IsProgramFolder(const std::filesystem::path& folder);

// The folder of the running executable; empty when the system does not say.
std::filesystem::path ExecutableFolder();

// The package's data folder of the running executable: the executable's folder joined with
// kDataFolderFromExecutable, made lexically normal; empty when the executable's folder is
// unknown. The folder need not exist.
std::filesystem::path DataFolder();

// The package's module folder of the running executable, where the window's modules are (the
// executable's folder joined with kModulesFolderFromExecutable, made lexically normal); empty
// when the executable's folder is unknown. The build tree has the same layout.
std::filesystem::path ModuleFolder();

// The folder the window's relative picture paths ("Images\x.png") are resolved against: empty
// (the current folder) when the current folder is a program folder or the data folder holds no
// Images folder; otherwise the data folder.
std::filesystem::path PictureBaseFolder();

// What the choice of the log folder depends on.
struct LogFolderFacts {
    bool programFolder = false; // the current folder holds Images/
    bool root = false;          // the effective user is root
    std::string stateHome;      // XDG_STATE_HOME, as set (may be empty)
    std::string home;           // the user's home folder (HOME, else the password database)
};

// The log folder:
//   a program folder            Logs (relative to the current folder)
//   root                        /var/log/pxe-tool
//   XDG_STATE_HOME absolute     $XDG_STATE_HOME/pxe-tool
//   a home folder               HOME/.local/state/pxe-tool
//   none of these               Logs
// A relative XDG_STATE_HOME is ignored, as the base directory rules ask.
std::filesystem::path ChooseLogFolder(const LogFolderFacts& facts);

// The facts of this process.
LogFolderFacts CurrentLogFolderFacts();

// The log folder of this process, as the logger's folder text (UTF-8 widened).
std::wstring ProgramLogFolder();

} // namespace install
