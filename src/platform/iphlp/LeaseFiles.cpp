#include "platform/iphlp/LeaseFiles.h"

#include <cstdio>
#include <limits>
#include <sstream>
#include <system_error>

#include "platform/fs/RegularFile.h"

namespace iphlp::detail {

namespace {

namespace fs = std::filesystem;

// The file's text, or nothing when it cannot be read or is larger than any lease file (a
// client rewrites its file on every renewal; a few leases are a few KiB). Reading stops at the
// limit, so a file that grows while it is read cannot fill the memory either.
std::optional<std::string> ReadFile(const fs::path& file) {
    // A FIFO or a device among the client's files is never waited on or read.
    winfs::RegularFile opened = winfs::RegularFile::Open(file);
    std::string text;
    if (!opened.IsOpen() ||
        opened.ReadAll(kMaxLeaseFileBytes, &text) != winfs::RegularFile::ReadResult::Done) {
        return std::nullopt;
    }
    return text;
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string Unquote(std::string s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

// "expire 4 2024/01/02 03:04:05" (UTC), "expire epoch 1704164645", "expire never".
// Nothing when the statement cannot be read.
std::optional<std::time_t> ExpiryOf(const std::string& statement) {
    std::istringstream in(statement);
    std::string word;
    std::string first;
    in >> word >> first;
    if (first == "never") {
        return std::numeric_limits<std::time_t>::max();
    }
    if (first == "epoch") {
        long long seconds = 0;
        if (in >> seconds) {
            return static_cast<std::time_t>(seconds);
        }
        return std::nullopt;
    }
    std::string date;
    std::string time;
    in >> date >> time;
    std::tm tm{};
    // Field widths keep every number within an int; a date dhclient cannot have written is
    // not read.
    if (std::sscanf(date.c_str(), "%5d/%3d/%3d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday) != 3 ||
        std::sscanf(time.c_str(), "%3d:%3d:%3d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 3) {
        return std::nullopt;
    }
    if (tm.tm_year < 1900 || tm.tm_year > 9999 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 ||
        tm.tm_mday > 31 || tm.tm_hour < 0 || tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59 ||
        tm.tm_sec < 0 || tm.tm_sec > 60) {
        return std::nullopt;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return ::timegm(&tm);
}

// dhclient writes "# ..." comments after some statements; they run to the end of the line.
std::string WithoutComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '#' && !inQuotes) {
            while (i < text.size() && text[i] != '\n') {
                ++i;
            }
            out.push_back('\n');
            continue;
        }
        out.push_back(c);
    }
    return out;
}

bool IsLeaseFileName(const std::string& name) {
    return name.ends_with(".leases") || name.ends_with(".lease");
}

} // namespace

std::vector<fs::path> DefaultLeaseFolders() {
    return {"/var/lib/dhcp", "/var/lib/dhclient", "/var/lib/NetworkManager", "/run/systemd/netif/leases"};
}

std::optional<std::string> DhclientLeaseServer(const std::string& withComments, const LeaseQuery& query) {
    const std::string text = WithoutComments(withComments);
    std::optional<std::string> found;
    std::size_t pos = 0;
    while ((pos = text.find("lease", pos)) != std::string::npos) {
        const auto open = text.find('{', pos);
        if (open == std::string::npos) {
            break;
        }
        // Only "lease {" starts a block; "lease6" and words inside other text do not.
        if (Trim(text.substr(pos + 5, open - pos - 5)) != "") {
            pos = open;
            continue;
        }
        const auto close = text.find('}', open);
        if (close == std::string::npos) {
            break;
        }
        std::string iface;
        std::string address;
        std::string server;
        std::optional<std::time_t> expiry;
        std::istringstream body(text.substr(open + 1, close - open - 1));
        for (std::string statement; std::getline(body, statement, ';');) {
            statement = Trim(statement);
            std::istringstream words(statement);
            std::string keyword;
            words >> keyword;
            if (keyword == "interface") {
                std::string rest;
                std::getline(words, rest);
                iface = Unquote(Trim(rest));
            } else if (keyword == "fixed-address") {
                words >> address;
            } else if (keyword == "option") {
                std::string name;
                words >> name;
                if (name == "dhcp-server-identifier") {
                    words >> server;
                }
            } else if (keyword == "expire") {
                expiry = ExpiryOf(statement);
            }
        }
        if (iface == query.interfaceName && address == query.address && !server.empty() && expiry &&
            *expiry > query.now) {
            found = server; // a later lease in the file is the newer one
        }
        pos = close + 1;
    }
    return found;
}

std::optional<std::string> KeyValueLeaseServer(const std::string& text, const LeaseQuery& query) {
    std::istringstream in(text);
    std::string address;
    std::string server;
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (key == "ADDRESS") {
            address = value;
        } else if (key == "SERVER_ADDRESS") {
            server = value;
        }
    }
    if (address == query.address && !server.empty()) {
        return server;
    }
    return std::nullopt;
}

std::optional<std::string> FindLeaseServer(const LeaseQuery& query, const std::vector<fs::path>& folders) {
    std::optional<std::string> best;
    fs::file_time_type bestTime{};
    auto consider = [&](const fs::path& file, const std::optional<std::string>& server) {
        if (!server) {
            return;
        }
        std::error_code ec;
        const auto when = fs::last_write_time(file, ec);
        if (!best || (!ec && when > bestTime)) {
            best = server;
            bestTime = ec ? fs::file_time_type{} : when;
        }
    };
    for (const auto& folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) {
                continue;
            }
            const fs::path& file = it->path();
            const std::string name = file.filename().string();
            const bool byIndex =
                name == std::to_string(query.interfaceIndex) && folder.filename() == "leases";
            if (!byIndex && !IsLeaseFileName(name)) {
                continue;
            }
            const std::optional<std::string> text = ReadFile(file);
            if (!text) {
                continue; // unreadable or too large to be a lease file: not a source of leases
            }
            const bool dhclient = !byIndex && (text->find("lease {") != std::string::npos ||
                                               text->find("lease{") != std::string::npos);
            if (dhclient) {
                consider(file, DhclientLeaseServer(*text, query));
            } else if (byIndex || name.ends_with("-" + query.interfaceName + ".lease")) {
                // systemd-networkd (by index) and NetworkManager's internal client: KEY=value
                consider(file, KeyValueLeaseServer(*text, query));
            }
        }
    }
    return best;
}

} // namespace iphlp::detail
