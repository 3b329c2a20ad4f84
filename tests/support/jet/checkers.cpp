#include "checkers.h"

#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace jet_test {

ProgramResult runProgram(const std::vector<std::string>& argv) {
    ProgramResult r;
    int fds[2];
    if (argv.empty() || pipe(fds) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return r;
    }
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return r;
}

bool haveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

std::string nodeCheckerScript() { return std::string(ALBIX_SOURCE_DIR) + "/tests/node/jetcheck/dump.mjs"; }

bool nodeCheckerReady() {
    return haveProgram("node") &&
           std::filesystem::exists(std::string(ALBIX_SOURCE_DIR) + "/tests/node/jetcheck/node_modules/mdb-reader");
}

namespace {
std::string unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(char(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}
} // namespace

std::optional<CheckedDatabase> readWithNodeChecker(const std::string& path, std::string* error) {
    ProgramResult r = runProgram({"node", nodeCheckerScript(), path});
    if (r.exitCode != 0) {
        if (error) *error = "node checker failed with " + std::to_string(r.exitCode);
        return std::nullopt;
    }
    CheckedDatabase db;
    std::stringstream ss(r.out);
    std::string line;
    while (std::getline(ss, line)) {
        std::stringstream ls(line);
        std::string tag, table;
        ls >> tag >> table;
        table = unhex(table);
        if (tag == "T") {
            ls >> db[table].rowCount;
        } else if (tag == "F") {
            size_t row = 0;
            std::string col, kind, value;
            ls >> row >> col >> kind >> value;
            auto& t = db[table];
            if (t.rows.size() <= row) t.rows.resize(row + 1);
            t.rows[row][unhex(col)] = CheckedField{kind.empty() ? 'N' : kind[0], unhex(value)};
        }
    }
    return db;
}

} // namespace jet_test
