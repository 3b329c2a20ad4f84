/*
 * Runs the node checker under ALBIX_SOURCE_DIR and parses its output into a CheckedDatabase. The
 * output is one record per line: "T table count" for row counts and "F table row column kind
 * value" for fields, with names and values hex-encoded. Program runs go through the shared run
 * support.
 */
#include "checkers.h"

#include "tests/support/run/run.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace jet_test {

ProgramResult runProgram(const std::vector<std::string>& argv) {
    auto run = test_support::runCapture(argv);
    ProgramResult r;
    // A program that never started keeps exitCode -1 and empty output.
    if (!run.started) return r;
    r.exitCode = run.exitCode;
    r.out = std::move(run.out);
    return r;
}

bool haveProgram(const std::string& name) { return test_support::haveProgram(name); }

std::string nodeCheckerScript() { return std::string(ALBIX_SOURCE_DIR) + "/tests/node/jetcheck/dump.mjs"; }

bool nodeCheckerReady() {
    return haveProgram("node") &&
           std::filesystem::exists(std::string(ALBIX_SOURCE_DIR) + "/tests/node/jetcheck/node_modules/mdb-reader");
}

namespace {
std::string unhex(const std::string& h) {
    std::string out;
    // Decodes pairs of hex digits and ignores a trailing odd digit. std::stoi throws on characters
    // that are not hex.
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(char(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}
}  // namespace

std::optional<CheckedDatabase> readWithNodeChecker(const std::string& path, std::string* error) {
    ProgramResult r = runProgram({"node", nodeCheckerScript(), path});
    // A checker that never started also ends here, with code -1.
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
        // Names are hex-encoded so that spaces in them survive the >> splitting.
        table = unhex(table);
        if (tag == "T") {
            // db[table] creates the table on its first record.
            ls >> db[table].rowCount;
        } else if (tag == "F") {
            size_t row = 0;
            std::string col, kind, value;
            ls >> row >> col >> kind >> value;
            auto& t = db[table];
            // Rows may arrive in any order; the vector grows to fit, and skipped rows stay as
            // empty maps.
            if (t.rows.size() <= row) t.rows.resize(row + 1);
            // A missing kind becomes 'N' and a missing value decodes to empty. Lines with other
            // tags are ignored.
            t.rows[row][unhex(col)] = CheckedField{kind.empty() ? 'N' : kind[0], unhex(value)};
        }
    }
    return db;
}

}  // namespace jet_test
