// What the command-line tools need from the system beside the program's own
// interface: their start as console programs, looking at paths, a private
// folder for scratch files, files replaced whole, the terminal and Ctrl+C.
// Paths are the system's own (either slash on Windows).
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace tool_support {

// Sets a console program up before it does anything else. Ctrl+C (on POSIX
// any signal that would end the process: HUP, INT, QUIT, TERM, USR1, USR2,
// ALRM; Ctrl+Break and closing the console on Windows) then puts the quit
// message where the next PumpMessages takes it, so the stage in progress
// stops and its cleanup runs; more of them meanwhile do not cut the cleanup
// short. On POSIX a write to a closed pipe fails instead of ending the
// program, and the program runs without a display: message boxes go to
// standard error.
void StartConsoleProgram(int argc, char** argv);

// Whether such a stop was asked for since the start. A pump whose answer was
// not looked at may have taken the quit message; this still tells.
bool StopRequested();

// The parent to give a video device in a program that shows no window: on
// Windows a hidden window made once for the process, as the device makes a
// child window of its own; null where the device needs none.
HWND DeviceOwnerWindow();

enum class PathKind { Missing, File, Directory, Other };

struct PathInfo {
    PathKind kind = PathKind::Missing;
    uint64_t size = 0;  // of a file
    std::string why;    // for Missing: the system's reason, as text
};

// What path names, a final link followed.
PathInfo LookAt(const std::string& path);

// Whether this user may read the file; false with *why.
bool CanRead(const std::string& path, std::string* why);

// Whether this user may make new files in the directory; false with *why.
bool CanCreateFilesIn(const std::string& directory, std::string* why);

// Whether two paths name one file: the same file where one exists, else the
// same name in the same directory. Links and "." parts do not hide it.
bool SameFile(const std::string& a, const std::string& b);

// The directory part of a path: "." when it has none, the root for a file in
// the root.
std::string DirectoryOf(const std::string& path);

// Makes a new directory that only this user can use, in the system's place
// for temporary files, named prefix plus a unique part. An existing name (a
// link included) is never taken over. It holds a note (".owner") of the
// process that made it, and directories that earlier runs made there with
// the same prefix and left behind when they were killed (this user's,
// private, their process ended as their note says) are removed first;
// nothing else is touched. False with *why.
bool MakePrivateTemporaryDirectory(const std::string& prefix, std::string* path, std::string* why);

// Removes the directories with this prefix that killed runs left in the
// system's place for temporary files, as making a new one does.
void RemoveStaleTemporaryDirectories(const std::string& prefix);

// Removes the entries of a directory made above and then the directory.
// Links in it are removed themselves, never followed.
void RemoveTemporaryDirectory(const std::string& path);

// Writes bytes to path through a new, uniquely named file beside it (a name
// starting ".orvale-"), moved over path only when all of it is written and
// flushed: a failure leaves an earlier file untouched and nothing new behind.
// A replaced file's mode carries over to the new one. False with *why (a whole
// line naming path, or its folder when no file can be made there).
bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* why);

// The same in two steps, for several files that are replaced together: each
// is staged (written whole beside its path) before any is moved into place.
// StageFile gives the staged file's name; ReplaceWithStaged moves it over
// path; DiscardStaged deletes it. False with *why, as above.
bool StageFile(const std::string& path, const std::string& bytes, std::string* staged, std::string* why);
bool ReplaceWithStaged(const std::string& staged, const std::string& path, std::string* why);
void DiscardStaged(const std::string& staged);

// Deletes a file; false if it could not.
bool RemoveFile(const std::string& path);

// Whether standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

// Writes bytes to standard output as they are (no newline translation on
// Windows) and flushes them; false with *why (the system's reason) when they
// could not all be written, a closed pipe included.
bool WriteStandardOutput(const std::string& bytes, std::string* why);

}  // namespace tool_support
