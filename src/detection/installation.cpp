/*
 * Turns an installation record into an ordered JSON object; PrintTo and to_json both go through
 * serialize_installation, so every output has the same key order.
 */
#include "detection/installation.h"

namespace brelvix::detection {

void serialize_installation(const IllustratorInstallation& installation,
                            nlohmann::ordered_json& writer) {
  // Assigning a fresh object discards anything the writer held before.
  writer = nlohmann::ordered_json::object();
  writer["year"] = installation.year;
  writer["version"] = installation.version;
  writer["path"] = installation.path;
}

void PrintTo(const IllustratorInstallation& installation, std::ostream* out) {
  nlohmann::ordered_json object;
  serialize_installation(installation, object);
  *out << object.dump();
}

void to_json(nlohmann::ordered_json& writer, const IllustratorInstallation& installation) {
  serialize_installation(installation, writer);
}

}  // namespace brelvix::detection
