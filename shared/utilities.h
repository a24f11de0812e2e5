// Small helpers shared by the player and the export tool: the program's folder, starting programs,
// path checks, folder creation, writing embedded resources to files and bounded text copies.
// Texts are UTF-8 and paths use '/'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utf8.h"

namespace kestrel {

// Results of GetPathKind.
inline constexpr int kPathNone = 0;
inline constexpr int kPathFile = 1;
inline constexpr int kPathFolder = 2;

// The folder of the running program, or with a name the folder of that loaded shared library, without
// the trailing '/'. The first non-empty result is kept and returned by every later call, whatever the
// argument. An unknown library name yields "" and nothing is kept. Thread-safe.
std::string ModuleFolder(const char* moduleName = nullptr);

// The folder of the program's data (the skins, skin.player/): the program folder when it holds
// skin.player (the build folder), else the installed data folder relative to it (../share/kestrel from
// bin/) when that exists, else the program folder. Without the trailing '/'.
std::string DataFolder();

// The full path of a loaded shared object whose file name is moduleName (or starts with moduleName
// followed by '.', so "libfoo.so" finds "libfoo.so.1"), or moduleName itself when it is a full path of
// a loaded object; "" when none is loaded. Not cached.
std::string LoadedModulePath(const char* moduleName);

// Splits a command line into arguments without a shell: blanks and tabs separate arguments, double
// quotes group text and are removed, 2n backslashes before a quote give n backslashes and the quote
// delimits, 2n+1 give n backslashes and a literal quote; other backslashes are literal. Nothing else
// (';', '$', '|', '*', '~', ...) has a meaning.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Starts program with the given arguments (argv[0] is the program itself, the arguments follow),
// without a shell, in the caller's environment and current folder. The child inherits only file
// descriptors 0, 1 and 2, an empty signal mask and default signal actions. A program name without
// '/' is searched in PATH. 0 when it cannot be started, else 1. With wait, waits without a time limit
// for it to end and stores its wait status in *waitStatus when given; without wait a detached thread
// reaps it. Every child is reaped.
int RunProcess(const std::string& program, const std::vector<std::string>& arguments, bool wait,
               int* waitStatus = nullptr);

// The same with the arguments given as one command line (the text after the program's name), split by
// SplitCommandLine.
int RunProcess(const std::string& program, std::string_view commandLine, bool wait,
               int* waitStatus = nullptr);

// 0 = nothing there, 1 = a file (anything that is not a folder), 2 = a folder. A trailing '/' is
// ignored; "/" is a folder. Symbolic links are followed.
int GetPathKind(std::string_view path);

// Creates every missing folder named before a '/' of the path: "a/b/c" creates a and a/b, "a/b/c/"
// creates c too. 1 on success (also for an empty path), 0 when a folder cannot be created.
int MakePathDirectories(std::string_view path);

// Writes the bytes of a resource of the program (a Qt resource path ":/...") to targetPath. The bytes
// go to a new temporary file in the target's folder that is then renamed over the target, so a process
// that has the old file mapped keeps its copy intact. 0 when the resource is missing or empty or the
// file cannot be written (the target is then unchanged), else 1.
int ResourceToFile(std::string_view resourcePath, const std::string& targetPath);

// Copies source into destination of size bytes and always terminates it (size > 0). A source that
// does not fit is cut before size - 1 bytes at a UTF-8 character boundary. Returns destination.
char* SafeCopyText(char* destination, std::string_view source, std::size_t size);

// The size of the file in bytes, or -1 for an empty path, anything but a regular file (a folder, FIFO,
// socket or device, never waited on) or a file that cannot be opened for reading.
std::int64_t FileSize(std::string_view path);

// The text behind the last '/' of the path; "" when the path has no '/'.
std::string FileNameOfPath(std::string_view path);

}  // namespace kestrel
