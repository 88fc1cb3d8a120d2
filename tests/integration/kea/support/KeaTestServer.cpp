/*
 * Runs a private Kea server through the scripts/kea shell script and talks to it over its
 * management port. Start makes a temporary folder, writes the password and configuration there,
 * picks a port and calls the script; the other lifecycle calls reuse that folder. ConfigGet and
 * ConfigSet go through post, which uses the port, TLS choice and credentials kept in the object.
 * The free functions build test configurations and strip the program's own entries from them, so
 * that the rest can be compared.
 */
#include "KeaTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <set>

#include "platform/dhcpsapi/kea/KeaEndpoint.h"
#include "platform/dhcpsapi/kea/KeaTransport.h"
#include "platform/win/TextConvert.h"

namespace keatest {

using nlohmann::json;

namespace {

// Searches PATH plus the two sbin folders, which an ordinary user's PATH often lacks: "/usr/bin"
// becomes "/usr/bin:/usr/sbin:/sbin". Empty entries are skipped.
bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    dirs += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

// Inside single quotes the shell treats everything but the quote itself literally. A quote
// therefore closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::wstring randomPassword() {
    static constexpr char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device device;
    // Both bounds are inclusive and sizeof counts the closing NUL: 57 characters give a size of 58
    // and a last index of 56.
    std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
    std::wstring out;
    for (int i = 0; i < 24; ++i) {
        out.push_back(static_cast<wchar_t>(kChars[pick(device)]));
    }
    return out;
}

// The presence of the "bwr-pxe" key decides, whatever its value. The checks come first because
// operator[] on a const object requires the key to exist.
bool isOwnedClass(const json& cls) {
    return cls.is_object() && cls.contains("user-context") && cls["user-context"].is_object() &&
           cls["user-context"].contains("bwr-pxe");
}

// An entry without "space" counts as dhcp4. A code takes precedence over the name: code 43 named
// "boot-file-name" is not a boot option.
bool isBootOption(const json& entry) {
    if (!entry.is_object()) {
        return false;
    }
    if (entry.contains("space") && entry["space"] != "dhcp4") {
        return false;
    }
    if (entry.contains("code")) {
        return entry["code"] == 66 || entry["code"] == 67;
    }
    return entry.contains("name") &&
           (entry["name"] == "tftp-server-name" || entry["name"] == "boot-file-name");
}

// Options 66/67 and the header fields that go with them (next-server, file).
void stripOptions(json& holder) {
    holder.erase("next-server");
    holder.erase("boot-file-name");
    // A list that loses all its entries stays as an empty array, unlike the class lists in
    // stripSubnet.
    if (auto it = holder.find("option-data"); it != holder.end() && it->is_array()) {
        json kept = json::array();
        for (const json& entry : *it) {
            if (!isBootOption(entry)) {
                kept.push_back(entry);
            }
        }
        *it = kept;
    }
}

// `owned` holds the names of the marked classes. Both keys are handled because Kea releases differ
// in which one they use for this list.
void stripSubnet(json& subnet, const std::set<std::string>& owned) {
    stripOptions(subnet);
    for (const char* key : {"require-client-classes", "evaluate-additional-classes"}) {
        if (auto it = subnet.find(key); it != subnet.end() && it->is_array()) {
            json kept = json::array();
            for (const json& name : *it) {
                if (!name.is_string() || owned.count(name.get<std::string>()) == 0) {
                    kept.push_back(name);
                }
            }
            // An empty list goes together with its key, so the subnet compares equal to one that
            // never had the key.
            if (kept.empty()) {
                subnet.erase(it);
            } else {
                *it = kept;
            }
        }
    }
}

} // namespace

// The password is drawn once per object, so starting again keeps the same one.
KeaTestServer::KeaTestServer() : password_(randomPassword()) {}

KeaTestServer::~KeaTestServer() {
    // Must come before the folder is removed: the stop script works on the server's folder and
    // logs into root_.
    Stop();
    if (!root_.empty()) {
        std::system(("rm -rf " + shellQuoted(root_)).c_str());
    }
}

std::string KeaTestServer::MissingPrograms() {
    std::string missing;
    // Checks all the programs before reporting, so one message names everything absent, such as
    // "kea-dhcp4, jq not installed".
    for (const char* program : {"kea-dhcp4", "kea-ctrl-agent", "jq"}) {
        if (!onPath(program)) {
            missing += std::string(missing.empty() ? "" : ", ") + program;
        }
    }
    return missing.empty() ? std::string() : missing + " not installed (scripts/install-deps installs them)";
}

std::string SourceDir() {
    // The environment wins over the path built in at compile time; the last resort is the current
    // directory.
    if (const char* dir = std::getenv("BWR_SOURCE_DIR")) {
        return dir;
    }
#ifdef BWR_DEFAULT_SOURCE_DIR
    return BWR_DEFAULT_SOURCE_DIR;
#else
    return ".";
#endif
}

// Returns 0 when no port in the range can be had.
int FreeLoopbackPort() {
    // Below the ephemeral range: no outgoing connection and no bind to port 0 lands there, so a
    // port stays ours while a server on it stops and starts again. Each port is held by an
    // exclusive lock on a file shared by every test process, released when this process ends.
    int ephemeralLow = 32768;
    {
        // If the file cannot be opened, the extraction leaves the default of 32768 in place.
        std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
        range >> ephemeralLow;
    }
    constexpr int kFirst = 20000;
    // With the default this gives 32768 - 20000 = 12768 ports, 20000 to 32767. At least 1000 are
    // tried even if the ephemeral range starts lower.
    const int count = std::max(ephemeralLow - kFirst, 1000);
    const std::string folder = "/tmp/bwr-test-ports";
    // mkdir's mode is reduced by the umask, so whoever creates the folder sets it again; other
    // users' test processes need to create files in it.
    if (mkdir(folder.c_str(), 01777) == 0) {
        chmod(folder.c_str(), 01777);
    }
    static std::mutex lock;
    // These descriptors stay open on purpose: closing one would release its port's lock.
    static std::vector<int> held;
    const std::lock_guard<std::mutex> guard(lock);
    std::random_device device;
    // A random start with wrap-around keeps parallel processes from trying the same ports in the
    // same order.
    const int start = std::uniform_int_distribution<int>(0, count - 1)(device);
    for (int i = 0; i < count; ++i) {
        const int port = kFirst + (start + i) % count;
        // Close-on-exec keeps started programs from inheriting the lock and outliving us with it.
        // The lock belongs to this open file, so a second call in this process is refused a held
        // port as well. If the file cannot be opened, the port is still probed, just without a
        // lock.
        const int file =
            open((folder + "/" + std::to_string(port)).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file >= 0 && flock(file, LOCK_EX | LOCK_NB) != 0) {
            close(file);
            continue; // another test process holds it
        }
        // Something else may listen there.
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Lets a port with old connections in TIME_WAIT count as free, while an active listener
        // still makes the bind fail.
        const int reuse = 1;
        setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool free = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(probe);
        if (!free) {
            if (file >= 0) {
                close(file);
            }
            continue;
        }
        if (file >= 0) {
            held.push_back(file);
        }
        return port;
    }
    return 0;
}

// `arguments` enters the shell command as it is, so callers quote paths and other free text with
// shellQuoted. Output is appended to script.log, which Start reads back on failure.
bool KeaTestServer::script(const std::string& arguments) {
    const std::string command = shellQuoted(SourceDir() + "/scripts/kea") + " " + arguments + " >>" +
                                shellQuoted(root_ + "/script.log") + " 2>&1";
    return std::system(command.c_str()) == 0;
}

bool KeaTestServer::Start(const json& dhcp4, std::string* error, const StartOptions& options) {
    if (root_.empty()) {
        // mkdtemp writes the chosen name into this buffer, so it must be a writable array.
        char pattern[] = "/tmp/bwr-kea-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            *error = "cannot make a temporary folder";
            return false;
        }
        root_ = pattern;
    }
    dir_ = root_ + "/server";
    const std::string passwordFile = root_ + "/password";
    {
        // A new file is created with mode 0666 cut to 0600, private before the password is in it.
        // The umask belongs to the whole process and is put back at once; the chmod below covers a
        // file that already existed.
        const mode_t old = umask(077);
        std::ofstream out(passwordFile, std::ios::trunc);
        out << win::Narrow(password_);
        umask(old);
    }
    chmod(passwordFile.c_str(), 0600);
    const std::string configFile = root_ + "/dhcp4.json";
    {
        std::ofstream out(configFile, std::ios::trunc);
        out << json{{"Dhcp4", dhcp4}}.dump(1);
    }
    port_ = FreeLoopbackPort();
    // The password travels by file because command-line arguments show up in the process list.
    std::string arguments = "start " + shellQuoted(dir_) + " --port " + std::to_string(port_) + " --user " +
                            shellQuoted(win::Narrow(user_)) + " --password-file " +
                            shellQuoted(passwordFile) + " --dhcp4-config " + shellQuoted(configFile) +
                            " --owner-pid " + std::to_string(getpid());
    if (!options.netns.empty()) {
        arguments += " --netns " + shellQuoted(options.netns);
    }
    for (const std::string& name : options.interfaces) {
        arguments += " --interface " + shellQuoted(name);
    }
    // Also set when empty, which makes post speak plain HTTP. With TLS the server's certificate
    // serves as the CA file as well, as suits a self-signed one.
    tlsCa_ = options.tlsCert;
    if (!options.tlsCert.empty()) {
        arguments +=
            " --tls-cert " + shellQuoted(options.tlsCert) + " --tls-key " + shellQuoted(options.tlsKey);
    }
    const bool started = script(arguments);
    // Removed whether or not the start worked, so the script must be done with the file when it
    // returns.
    unlink(passwordFile.c_str());
    if (!started) {
        std::ifstream log(root_ + "/script.log");
        *error = "scripts/kea start failed: " + std::string(std::istreambuf_iterator<char>(log), {});
        return false;
    }
    return true;
}

void KeaTestServer::Stop() {
    if (!dir_.empty()) {
        script("stop " + shellQuoted(dir_));
    }
}

bool KeaTestServer::StopDaemon(const std::string& which) {
    return script("stop " + shellQuoted(dir_) + " " + which);
}

bool KeaTestServer::StartDaemon(const std::string& which) {
    return script("start-daemon " + shellQuoted(dir_) + " " + which);
}

// The pid from the file is checked against the process name, so a stale file whose number now
// belongs to another program does no harm. An unreadable file leaves 0, which must not reach kill:
// there it means our own process group.
bool KeaTestServer::KillDhcp4() {
    int pid = 0;
    {
        std::ifstream in(dir_ + "/kea-dhcp4.pid");
        in >> pid;
    }
    std::string comm;
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::getline(in, comm);
    }
    if (pid <= 0 || comm != "kea-dhcp4" || kill(pid, SIGKILL) != 0) {
        return false;
    }
    // Gone once it no longer runs (a zombie waits for the script's shell to reap it).
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The process name stands in parentheses and may itself contain spaces or parentheses,
        // hence the search for the last one. The state letter is two characters on: in "4242
        // (kea-dhcp4) Z 1" that is Z, a zombie.
        const std::size_t close = text.rfind(')');
        if (!stat || close == std::string::npos || text.compare(close + 2, 1, "Z") == 0) {
            // Its pid files go, as when it dies on a machine whose init reaps it at once; here a
            // zombie may linger, which kea-dhcp4 would take for itself still running.
            unlink((dir_ + "/kea-dhcp4.pid").c_str());
            unlink((dir_ + "/kea-dhcp4.kea-dhcp4.pid").c_str());
            return true;
        }
        // 500 rounds of 10 ms give it about 5 seconds before the call reports failure.
        usleep(10000);
    }
    return false;
}

// Null means failure, either of the transport or a non-zero result from Kea. A success without
// arguments becomes an empty object, so callers need to test only for null.
json KeaTestServer::post(const std::string& body, std::string* error) {
    dhcpsapi::kea::KeaEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = port_;
    endpoint.https = !tlsCa_.empty();
    endpoint.caFile = tlsCa_;
    dhcpsapi::kea::KeaTransport transport(endpoint);
    auto reply = transport.Post(body, &user_, &password_);
    if (reply.transportCode != 0 || reply.result != 0) {
        if (error != nullptr) {
            *error = reply.detail + reply.text;
        }
        return nullptr;
    }
    return reply.arguments.is_null() ? json::object() : std::move(reply.arguments);
}

json KeaTestServer::ConfigGet() {
    json arguments = post(R"({"command":"config-get","service":["dhcp4"]})", nullptr);
    if (!arguments.is_object() || !arguments.contains("Dhcp4")) {
        return nullptr;
    }
    return std::move(arguments["Dhcp4"]);
}

bool KeaTestServer::ConfigSet(const json& dhcp4, std::string* error) {
    // Read once, before the first config-set replaces the configuration. Without its control
    // socket kea-dhcp4 could no longer be reached by the Control Agent.
    if (serverParts_.is_null()) {
        const json running = ConfigGet();
        if (running.is_null()) {
            if (error != nullptr) {
                *error = "config-get failed";
            }
            return false;
        }
        serverParts_ = json::object();
        for (const char* key : {"control-socket", "lease-database"}) {
            // Both keys must be in the running configuration, since operator[] on a const object
            // does not add one.
            serverParts_[key] = running[key];
        }
    }
    json complete = dhcp4;
    for (const auto& [key, value] : serverParts_.items()) {
        if (!complete.contains(key)) {
            complete[key] = value;
        }
    }
    // The braces matter: {"dhcp4"} becomes a one-element array, while {{"Dhcp4", complete}}
    // becomes an object.
    const json set{{"command", "config-set"}, {"service", {"dhcp4"}}, {"arguments", {{"Dhcp4", complete}}}};
    // config-write runs only after config-set succeeded, so a refused configuration is not saved.
    return !post(set.dump(), error).is_null() &&
           !post(R"({"command":"config-write","service":["dhcp4"]})", error).is_null();
}

json PlainConfig(int subnets) {
    json dhcp4 = json::object();
    dhcp4["interfaces-config"] = {{"interfaces", json::array()}};
    dhcp4["valid-lifetime"] = 3600;
    json list = json::array();
    for (int i = 0; i < subnets; ++i) {
        const std::string prefix = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".";
        list.push_back({{"id", i + 1},
                        {"subnet", prefix + "0/24"},
                        {"pools", {{{"pool", prefix + "100 - " + prefix + "199"}}}}});
    }
    dhcp4["subnet4"] = list;
    return dhcp4;
}

// Classes are handled first, because the names collected there decide which entries stripSubnet
// removes.
json WithoutOwnedParts(const json& dhcp4) {
    json out = dhcp4;
    std::set<std::string> owned;
    if (auto it = out.find("client-classes"); it != out.end() && it->is_array()) {
        json kept = json::array();
        for (const json& cls : *it) {
            if (isOwnedClass(cls)) {
                owned.insert(cls["name"].get<std::string>());
            } else {
                kept.push_back(cls);
            }
        }
        if (kept.empty()) {
            out.erase(it);
        } else {
            *it = kept;
        }
    }
    stripOptions(out);
    if (auto it = out.find("subnet4"); it != out.end()) {
        for (json& subnet : *it) {
            stripSubnet(subnet, owned);
        }
    }
    // Subnets inside shared networks get the same treatment; options set on the network itself
    // stay in the result.
    if (auto it = out.find("shared-networks"); it != out.end()) {
        for (json& network : *it) {
            if (auto sub = network.find("subnet4"); sub != network.end()) {
                for (json& subnet : *sub) {
                    stripSubnet(subnet, owned);
                }
            }
        }
    }
    return out;
}

} // namespace keatest
