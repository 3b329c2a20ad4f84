#pragma once
// Independent readers of Jet files for the tests: the mdbtools commands and the node checker in
// tests/node/jetcheck. Programs run from an argument vector, never through a shell.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace jet_test {

struct ProgramResult {
    int exitCode = -1;
    std::string out;
};

// Runs argv[0] found on PATH; stdout is captured, stderr is passed through.
ProgramResult runProgram(const std::vector<std::string>& argv);
bool haveProgram(const std::string& name);

// A field as the node checker saw it.
struct CheckedField {
    char kind = 'N';    // N Null, S text, B binary, V other
    std::string value;  // text as UTF-8, binary as raw bytes, other as JSON text
};
struct CheckedTable {
    size_t rowCount = 0;
    std::vector<std::map<std::string, CheckedField>> rows;
};
using CheckedDatabase = std::map<std::string, CheckedTable>;

// Path of the checker script, and whether its packages are installed.
std::string nodeCheckerScript();
bool nodeCheckerReady();
// Reads a database with the node checker; nullopt (and the message) when it fails.
std::optional<CheckedDatabase> readWithNodeChecker(const std::string& path, std::string* error = nullptr);

}  // namespace jet_test
