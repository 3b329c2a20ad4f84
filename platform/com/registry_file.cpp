/*
 * Holds the registry as a map from case-folded key paths to keys, each with its first spelling, an
 * optional default and ordered named values, and turns it to and from a bracketed text form. parse
 * feeds key lines to ensureKey and value lines to setValue, so ancestors exist and repeated values
 * overwrite; serialize writes keys in map order, which puts each parent before its children. The
 * free functions locate, load and save the file, and RegistryLock serializes changes with an
 * exclusive flock on a sibling ".lock" file.
 */
#include "platform/com/registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/system/file_util.h"

namespace platform::com {

namespace fs = std::filesystem;

namespace {

// A 16 MiB cap on the registry text read.
constexpr std::uint64_t kMaxFileBytes = 16u << 20;

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Other control bytes become \xHH so each serialized value stays on one line, which
            // parse needs as it reads line by line. Example: byte 0x01 is written \x01.
            if (c < 0x20 || c == 0x7F) {
                char buf[5];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            } else {
                out.push_back(ch);
            }
        }
    }
    return out + "\"";
}

// Reads a quoted string at s[pos]; advances pos past the closing quote.
std::optional<std::string> unquote(std::string_view s, std::size_t& pos) {
    // Gives nullopt for a missing opening quote, an unknown escape, a short \x or an unterminated
    // string.
    if (pos >= s.size() || s[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++pos >= s.size()) return std::nullopt;
        switch (s[pos]) {
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'x': {
            // Needs both hex digits, at pos+1 and pos+2.
            if (pos + 2 >= s.size()) return std::nullopt;
            int v = 0;
            for (int k = 1; k <= 2; ++k) {
                char h = s[pos + static_cast<std::size_t>(k)];
                int d = (h >= '0' && h <= '9')   ? h - '0'
                        : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                        : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                 : -1;
                if (d < 0) return std::nullopt;
                v = v * 16 + d;
            }
            out.push_back(static_cast<char>(v));
            // Leaves pos on the second hex digit; the loop's ++pos then steps past it.
            pos += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string parentOf(std::string_view path) {
    auto p = path.rfind('\\');
    // Example: "CLSID\{...}\InprocServer32" gives "CLSID\{...}"; a top-level key gives an empty
    // string.
    return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p));
}

}  // namespace

std::string RegistryFile::fold(std::string_view path) { return lower(path); }

bool RegistryFile::validPath(std::string_view path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\') return false;
    char prev = 0;
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        // Brackets are refused so a key line's closing bracket is unambiguous and paths survive
        // serialize and parse; doubled, leading or trailing backslashes would give empty path
        // parts.
        if (c < 0x20 || c == 0x7F || c == ']' || c == '[') return false;
        if (c == '\\' && prev == '\\') return false;
        prev = ch;
    }
    return true;
}

RegistryFile::Key& RegistryFile::ensureKey(std::string_view path) {
    std::string parent = parentOf(path);
    // Recursion creates each missing ancestor first, so every key's parents exist in the map.
    if (!parent.empty()) ensureKey(parent);
    auto [it, inserted] = keys_.try_emplace(fold(path));
    // The first spelling is kept; a later spelling that folds to the same key does not rename it.
    if (inserted) it->second.path = std::string(path);
    return it->second;
}

const RegistryFile::Key* RegistryFile::find(std::string_view path) const {
    auto it = keys_.find(fold(path));
    return it == keys_.end() ? nullptr : &it->second;
}

void RegistryFile::setDefault(std::string_view path, std::string_view value) {
    ensureKey(path).defaultValue = std::string(value);
}

void RegistryFile::setValue(std::string_view path, std::string_view name, std::string_view value) {
    // An empty name means the default value, as "@" does in the file.
    if (name.empty()) return setDefault(path, value);
    Key& k = ensureKey(path);
    std::string f = lower(name);
    // Names match case-insensitively; an existing value keeps its first-written name and only its
    // data changes.
    for (auto& [n, v] : k.values) {
        if (lower(n) == f) {
            v = std::string(value);
            return;
        }
    }
    k.values.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> RegistryFile::value(std::string_view path, std::string_view name) const {
    const Key* k = find(path);
    if (!k) return std::nullopt;
    if (name.empty()) return k->defaultValue;
    std::string f = lower(name);
    for (const auto& [n, v] : k->values)
        if (lower(n) == f) return v;
    return std::nullopt;
}

bool RegistryFile::hasSubkeys(std::string_view path) const {
    // Subkeys are the folded paths starting with this path plus a backslash, and in the sorted map
    // they start at lower_bound of that prefix. Example: "clsid\" finds "clsid\{...}" but not
    // "clsidx".
    std::string prefix = fold(path) + "\\";
    auto it = keys_.lower_bound(prefix);
    return it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

void RegistryFile::removeKey(std::string_view path) { keys_.erase(fold(path)); }

void RegistryFile::removeTree(std::string_view path) {
    std::string f = fold(path);
    keys_.erase(f);
    std::string prefix = f + "\\";
    auto it = keys_.lower_bound(prefix);
    while (it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0) it = keys_.erase(it);
}

std::vector<std::string> RegistryFile::keyPaths() const {
    std::vector<std::string> out;
    for (const auto& [f, k] : keys_) out.push_back(k.path);
    return out;
}

std::string RegistryFile::serialize() const {
    std::string out = "; registry file: keys under HKEY_CLASSES_ROOT\n";
    for (const auto& [f, k] : keys_) {
        out += "\n[" + k.path + "]\n";
        if (k.defaultValue) out += "@=" + quote(*k.defaultValue) + "\n";
        for (const auto& [n, v] : k.values) out += quote(n) + "=" + quote(v) + "\n";
    }
    return out;
}

std::optional<RegistryFile> RegistryFile::parse(std::string_view text, std::string* error) {
    RegistryFile reg;
    Key* current = nullptr;
    std::size_t lineNo = 0;
    auto fail = [&](const char* what) -> std::optional<RegistryFile> {
        if (error) *error = "registry file line " + std::to_string(lineNo) + ": " + what;
        return std::nullopt;
    };
    std::size_t start = 0;
    // Using <= lets a last line without a newline be handled; the end == text.size() checks then
    // stop the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        ++lineNo;
        start = end + 1;
        // Accepts CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t b = 0;
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
        line.remove_prefix(b);
        if (line.empty() || line.front() == ';') {
            if (end == text.size()) break;
            continue;
        }
        if (line.front() == '[') {
            // Only leading blanks were stripped, so "]" must be the last character.
            if (line.back() != ']') return fail("key line without closing ]");
            std::string_view path = line.substr(1, line.size() - 2);
            if (!validPath(path)) return fail("bad key name");
            current = &reg.ensureKey(path);
        } else {
            if (!current) return fail("value before any key");
            std::size_t pos = 0;
            std::optional<std::string> name;
            // "@" names the default value; any other value needs a non-empty quoted name.
            if (line.front() == '@') {
                name = std::string();
                pos = 1;
            } else {
                name = unquote(line, pos);
                if (!name || name->empty()) return fail("bad value name");
            }
            if (pos >= line.size() || line[pos] != '=') return fail("expected =");
            ++pos;
            auto v = unquote(line, pos);
            if (!v) return fail("bad value");
            if (pos != line.size()) return fail("text after value");
            // Goes through setValue on the current key, so a repeated value name overwrites the
            // earlier one.
            reg.setValue(current->path, *name, *v);
        }
        if (end == text.size()) break;
    }
    return reg;
}

fs::path registryPath() {
    // An environment variable that is set and non-empty names the file outright.
    if (const char* env = std::getenv("SUMKIT_REGISTRY"); env && *env) return fs::path(env);
    fs::path config;
    // XDG_CONFIG_HOME counts only when absolute; otherwise HOME/.config, then the temporary
    // directory.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') config = x;
    else if (const char* h = std::getenv("HOME"); h && *h) config = fs::path(h) / ".config";
    else config = fs::temp_directory_path();
    fs::path dir = config / "sumkit";
    // The one setting: RegistryFile=<path> in sumkit.ini.
    if (auto ini = platform::system::readFile(dir / "sumkit.ini", 1u << 16)) {
        std::string_view t = *ini;
        std::size_t s = 0;
        while (s < t.size()) {
            std::size_t e = t.find('\n', s);
            if (e == std::string_view::npos) e = t.size();
            std::string_view line = t.substr(s, e - s);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            constexpr std::string_view kKey = "RegistryFile=";
            // The first RegistryFile= line with a non-empty value wins; a relative value is taken
            // from the settings directory.
            if (line.substr(0, kKey.size()) == kKey && line.size() > kKey.size()) {
                fs::path p(std::string(line.substr(kKey.size())));
                return p.is_absolute() ? p : dir / p;
            }
            s = e + 1;
        }
    }
    return dir / "registry.reg";
}

std::optional<RegistryFile> loadRegistryFile(const fs::path& path, std::string* error) {
    std::error_code ec;
    // A missing file loads as an empty registry, so a first registration starts from nothing;
    // symlink_status makes a dangling link count as present, so it is read rather than taken as
    // empty.
    if (!fs::exists(fs::symlink_status(path, ec))) return RegistryFile{};
    std::string err;
    auto text = platform::system::readFile(path, kMaxFileBytes, &err);
    if (!text) {
        if (error) *error = "cannot read " + path.string() + ": " + err;
        return std::nullopt;
    }
    return RegistryFile::parse(*text, error);
}

bool saveRegistryFile(const fs::path& path, const RegistryFile& reg, std::string* error) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    std::string text = reg.serialize();
    return platform::system::writeFileAtomic(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
}

RegistryLock::RegistryLock(const fs::path& registry) {
    std::error_code ec;
    if (registry.has_parent_path()) fs::create_directories(registry.parent_path(), ec);
    fs::path lockPath = registry;
    lockPath += ".lock";
    // O_NOFOLLOW refuses a lock path that is a symlink; the file is created if absent with
    // owner-only permissions, and O_CLOEXEC keeps it from child processes.
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // flock blocks until the exclusive lock is granted; a failed open or flock leaves fd_ at -1.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RegistryLock::~RegistryLock() {
    // Closing the descriptor releases the flock.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform::com
