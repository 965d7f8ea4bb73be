#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nuvro {

struct PermissionRule {
  std::string identifier;                     // "allow-set-title"
  std::vector<std::string> allowed_commands;  // "set_title"
  std::vector<std::string> denied_commands;
};

struct PermissionBundle {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // member identifiers in their given order
};

struct GroupManifest {
  std::optional<PermissionBundle> default_set;
  std::map<std::string, PermissionRule> permissions;
  std::map<std::string, PermissionBundle> permission_sets;
};

// Manifest key ("core", "core:window", ...) to its manifest, in byte-wise key order.
using PermissionCatalogue = std::map<std::string, GroupManifest>;

// The catalogue of the command groups this shell knows: ten manifests, 330 permissions.
PermissionCatalogue build_permission_catalogue();

}  // namespace nuvro
