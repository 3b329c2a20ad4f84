#pragma once
// Folders that belong to one running process: several instances of a program may share a
// temporary root (each login session has its own single-instance lock), so each one works in a
// folder of its own, and a later start sweeps only the folders of processes that have ended.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::system {

namespace fs = std::filesystem;

// Makes "<prefix><pid>-XXXXXX" (six random letters or digits) under `root`, mode 0700, and holds
// a lock on it for as long as this process runs or until removeProcessFolder; children started
// later do not inherit the lock.
std::optional<fs::path> makeProcessFolder(const fs::path& root, const std::string& prefix,
                                          std::string* error = nullptr);

// Whether `name` has the form makeProcessFolder gives with `prefix`; the process number in *pid.
bool isProcessFolderName(const std::string& name, const std::string& prefix, long* pid = nullptr);

// Removes the folders under `root` named as makeProcessFolder names them with `prefix`, for
// processes that no longer run: only real folders of this user, never through a link, whose
// process number is not running and whose lock no one holds. `beforeRemoval`, when given, sees
// each such folder just before it goes (what a folder's owner left elsewhere). Returns how many
// were removed.
int removeStaleProcessFolders(const fs::path& root, const std::string& prefix,
                              const std::function<void(const fs::path&)>& beforeRemoval = {});

// Notes in `folder` (a process folder of this process) that the process writes `output` through
// an AtomicFile, so that a later start, sweeping the folder once the process has ended, can remove
// the temporary a killed writer left beside the output (recordedOutputs, removeStaleTemporaries).
// `output` is kept as an absolute path; noting it again adds nothing.
bool recordOutput(const fs::path& folder, const fs::path& output, std::string* error = nullptr);

// The outputs noted in `folder`; none unless the note is a regular file of this user.
std::vector<fs::path> recordedOutputs(const fs::path& folder);

// Removes a folder this process made (links inside are not followed) and drops its lock.
bool removeProcessFolder(const fs::path& dir, std::string* error = nullptr);

}  // namespace platform::system
