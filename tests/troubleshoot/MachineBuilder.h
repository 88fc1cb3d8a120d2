/*
 * Chained setters write into one shared JSON object, and build() turns a copy of it into a parsed
 * machine description. Services, registry values, listeners, processes and adapters each have
 * their own top-level section. Setters that append keep earlier entries, while those that assign a
 * section or entry replace it, so their order matters. Giving a service an ImagePath does not
 * create its service entry; a test can fill either side alone.
 */
#pragma once
// Builds small machine descriptions for the troubleshooting tests: services with their
// ImagePath, UDP listeners with their processes, adapters.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/machine/MachineDescription.h"

namespace tstest {

class MachineBuilder {
public:
    // A service in `state` ("running", "stopped", ...) whose ImagePath is `imagePath` (none when
    // empty).
    MachineBuilder& service(const std::string& name, const std::string& state,
                            const std::string& imagePath = "") {
        j_["services"][name] = {{"state", state}};
        if (!imagePath.empty()) {
            // The parameter hides the method of the same name, so the call needs this->.
            this->imagePath(name, imagePath);
        }
        return *this;
    }
    MachineBuilder& imagePath(const std::string& service, const std::string& path,
                              const std::string& type = "REG_EXPAND_SZ") {
        key(service)["ImagePath"] = {{"type", type}, {"data", path}};
        return *this;
    }
    // Any raw registry value for the service's key (e.g. {"$error": 5}).
    MachineBuilder& imagePathRaw(const std::string& service, const nlohmann::json& value) {
        key(service)["ImagePath"] = value;
        return *this;
    }
    MachineBuilder& serviceRaw(const std::string& name, const nlohmann::json& entry) {
        j_["services"][name] = entry;
        return *this;
    }
    MachineBuilder& serviceManagerError(int code) {
        j_["serviceManager"] = {{"$error", code}};
        return *this;
    }
    MachineBuilder& listener(const std::string& address, int port, int pid) {
        // The first push_back turns the absent section into an array. After listenersError() the
        // section is an object, and push_back would throw.
        j_["udpListeners"].push_back({{"address", address}, {"port", port}, {"pid", pid}});
        return *this;
    }
    MachineBuilder& listenersError(int code) {
        j_["udpListeners"] = {{"$error", code}};
        return *this;
    }
    MachineBuilder& noListeners() {
        j_["udpListeners"] = nlohmann::json::array();
        return *this;
    }
    // A process whose image path is `path`; nullptr cannot be opened.
    MachineBuilder& process(int pid, const nlohmann::json& path) {
        j_["processes"].push_back({{"pid", pid}, {"imagePath", path}});
        return *this;
    }
    MachineBuilder& adapter(const nlohmann::json& adapter) {
        j_["adapters"].push_back(adapter);
        return *this;
    }
    MachineBuilder& adaptersError(int code) {
        j_["adapters"] = {{"$error", code}};
        return *this;
    }

    std::shared_ptr<const machine::MachineDescription> build() const {
        nlohmann::json j = j_;
        // Without these sections the live host would answer: keep the tests on the description.
        for (const char* section : {"services", "processes"}) {
            // The processes section is a list of entries, the services section an object keyed by
            // name, so their empty forms differ.
            if (!j.contains(section)) {
                j[section] = nlohmann::json::object();
                if (std::string(section) == "processes") {
                    j[section] = nlohmann::json::array();
                }
            }
        }
        if (!j.contains("udpListeners")) {
            j["udpListeners"] = nlohmann::json::array();
        }
        if (!j.contains("registry")) {
            j["registry"] = nlohmann::json::object();
        }
        auto r = machine::ParseMachineDescription(j.dump(), "/");
        // EXPECT_TRUE is used because ASSERT_TRUE returns without a value and cannot compile here.
        // A failed parse is reported with its JSON, and the empty pointer is still returned.
        EXPECT_TRUE(r.machine) << r.error << "\n" << j.dump(2);
        return r.machine;
    }

private:
    // Returns a reference, creating missing levels on the way. The whole path below the hive is a
    // single JSON key, not one level per backslash.
    nlohmann::json& key(const std::string& service) {
        return j_["registry"]["HKEY_LOCAL_MACHINE"]["SYSTEM\\CurrentControlSet\\Services\\" + service];
    }

    nlohmann::json j_ = nlohmann::json::object();
};

inline const std::string kPxe = "Corvane Bootwright PXE Server";
inline const std::string kFleetdesk = "FleetdeskServer";
inline const std::string kVantor = "vantor_service";
inline const std::string kDistribution = "Corvane Vantor - Distribution Server";

} // namespace tstest
