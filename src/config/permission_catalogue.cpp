/*
 * Expands a compact table of command groups into the full permission catalogue. group_permissions
 * holds each group's command stems and its default permission names; build_permission_catalogue
 * walks that table, turns every stem into one allow rule and one deny rule through command_for,
 * and copies the default names into the group's bundle. The "core" manifest is added apart from
 * the table and only refers to the other groups' default bundles. The table keeps views of string
 * literals, while the returned catalogue owns its strings, so a caller may change its copy without
 * touching the table.
 */
#include "config/permission_catalogue.hpp"

#include <string_view>

namespace nuvro {
namespace {

// One command group's manifest as data: the permission stems (each gives allow-X and deny-X
// for the command X with hyphens turned into underscores) and the default set in its order.
struct GroupPermissions {
  // Becomes the manifest key and tells equal stems apart: "set-icon" occurs in "core:menu",
  // "core:tray" and "core:window".
  std::string_view key;
  // Written without the allow- or deny- prefix, which the builder adds; a prefix here would end up
  // doubled in the identifier and inside the command name.
  std::vector<std::string_view> stems;
  // Full permission identifiers, prefix included, each meant to name a stem of the same group.
  // They are copied as they stand, with no check against the stems, so a stem renamed on one side
  // only goes unnoticed here.
  std::vector<std::string_view> default_set;
};

// The default sets differ in width. Event, image, menu, path, resources and tray list an allow for
// each of their stems, whereas app, webview and window list only a part: "core:window" has
// "allow-title" but not "allow-set-title". A new stem therefore yields its two permissions without
// joining the default until it is named there too.
const std::vector<GroupPermissions>& group_permissions() {
  // Built on the first call and shared by later ones; the views stay valid because literals live
  // for the whole program.
  static const std::vector<GroupPermissions> groups = {
      {"core:app",
       {"app-hide", "app-show", "bexil-version", "bundle-type", "default-window-icon", "exit",
        "fetch-data-store-identifiers", "identifier", "name", "register-listener", "remove-data-store",
        "remove-listener", "set-app-theme", "set-dock-visibility", "supports-multiple-windows", "version"},
       {"allow-version", "allow-name", "allow-bexil-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
      {"core:event",
       {"emit", "emit-to", "listen", "unlisten"},
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"from-bytes", "from-path", "new", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"append",
        "create-default",
        "get",
        "insert",
        "is-checked",
        "is-enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove-at",
        "set-accelerator",
        "set-as-app-menu",
        "set-as-help-menu-for-nsapp",
        "set-as-window-menu",
        "set-as-windows-menu-for-nsapp",
        "set-checked",
        "set-enabled",
        "set-icon",
        "set-text",
        "text"},
       {"allow-new",
        "allow-append",
        "allow-prepend",
        "allow-insert",
        "allow-remove",
        "allow-remove-at",
        "allow-items",
        "allow-get",
        "allow-popup",
        "allow-create-default",
        "allow-set-as-app-menu",
        "allow-set-as-window-menu",
        "allow-text",
        "allow-set-text",
        "allow-is-enabled",
        "allow-set-enabled",
        "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp",
        "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked",
        "allow-set-checked",
        "allow-set-icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is-absolute", "join", "normalize", "resolve", "resolve-directory"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname", "allow-extname",
        "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"close"}, {"allow-close"}},
      {"core:tray",
       {"get-by-id", "new", "remove-by-id", "set-icon", "set-icon-as-template", "set-icon-with-as-template", "set-menu",
        "set-show-menu-on-left-click", "set-temp-dir-path", "set-title", "set-tooltip", "set-visible"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip",
        "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
        "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"clear-all-browsing-data", "create-webview", "create-webview-window", "get-all-webviews",
        "internal-toggle-devtools", "print", "reparent", "set-webview-auto-resize", "set-webview-background-color",
        "set-webview-focus", "set-webview-position", "set-webview-size", "set-webview-zoom", "webview-close",
        "webview-hide", "webview-position", "webview-show", "webview-size"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
      {"core:window",
       {"activity-name",
        "available-monitors",
        "center",
        "close",
        "create",
        "current-monitor",
        "cursor-position",
        "destroy",
        "get-all-windows",
        "hide",
        "inner-position",
        "inner-size",
        "internal-toggle-maximize",
        "is-always-on-top",
        "is-closable",
        "is-decorated",
        "is-enabled",
        "is-focused",
        "is-fullscreen",
        "is-maximizable",
        "is-maximized",
        "is-minimizable",
        "is-minimized",
        "is-resizable",
        "is-visible",
        "maximize",
        "minimize",
        "monitor-from-point",
        "outer-position",
        "outer-size",
        "primary-monitor",
        "request-user-attention",
        "scale-factor",
        "scene-identifier",
        "set-always-on-bottom",
        "set-always-on-top",
        "set-background-color",
        "set-badge-count",
        "set-badge-label",
        "set-closable",
        "set-content-protected",
        "set-cursor-grab",
        "set-cursor-icon",
        "set-cursor-position",
        "set-cursor-visible",
        "set-decorations",
        "set-effects",
        "set-enabled",
        "set-focus",
        "set-focusable",
        "set-fullscreen",
        "set-fullscreen-on-monitor",
        "set-icon",
        "set-ignore-cursor-events",
        "set-max-size",
        "set-maximizable",
        "set-min-size",
        "set-minimizable",
        "set-overlay-icon",
        "set-position",
        "set-progress-bar",
        "set-resizable",
        "set-shadow",
        "set-simple-fullscreen",
        "set-size",
        "set-size-constraints",
        "set-skip-taskbar",
        "set-theme",
        "set-title",
        "set-title-bar-style",
        "set-visible-on-all-workspaces",
        "show",
        "start-dragging",
        "start-resize-dragging",
        "theme",
        "title",
        "toggle-maximize",
        "unmaximize",
        "unminimize"},
       {"allow-get-all-windows",    "allow-scale-factor",
        "allow-inner-position",     "allow-outer-position",
        "allow-inner-size",         "allow-outer-size",
        "allow-is-fullscreen",      "allow-is-minimized",
        "allow-is-maximized",       "allow-is-focused",
        "allow-is-decorated",       "allow-is-resizable",
        "allow-is-maximizable",     "allow-is-minimizable",
        "allow-is-closable",        "allow-is-visible",
        "allow-is-enabled",         "allow-title",
        "allow-current-monitor",    "allow-primary-monitor",
        "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position",    "allow-theme",
        "allow-is-always-on-top",   "allow-activity-name",
        "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
  };
  return groups;
}

// Each entry is a group key followed by ":default", after the identifier the builder gives each
// bundle. The nine entries cover the nine keys of the table, so a group added there has to be
// added here as well to belong to the core default. Unlike the table, this vector is filled during
// static initialisation, and build_permission_catalogue must run after that.
const std::vector<std::string_view> core_default_set = {
    "core:path:default",  "core:event:default",     "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default",   "core:tray:default"};

std::vector<std::string> to_strings(const std::vector<std::string_view>& views) { return {views.begin(), views.end()}; }

// Changes every hyphen, so "set-title-bar-style" becomes "set_title_bar_style"; the group key is
// not part of the result.
std::string command_for(std::string_view stem) {
  std::string command(stem);
  for (char& c : command)
    if (c == '-') c = '_';
  return command;
}

}  // namespace

PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  // This manifest gets no rules of its own: its permissions map stays empty.
  catalogue["core"].default_set = PermissionBundle{"default", "", to_strings(core_default_set)};
  for (const GroupPermissions& group : group_permissions()) {
    GroupManifest& manifest = catalogue[std::string(group.key)];
    manifest.default_set = PermissionBundle{"default", "", to_strings(group.default_set)};
    for (std::string_view stem : group.stems) {
      const std::string allow = "allow-" + std::string(stem);
      const std::string deny = "deny-" + std::string(stem);
      // The map key repeats the rule's identifier, so the two must change together. For
      // "set-title" this gives "allow-set-title" with "set_title" allowed and nothing denied.
      // Writing through operator[] means a stem listed twice overwrites its own entry instead of
      // adding another.
      manifest.permissions[allow] = PermissionRule{allow, {command_for(stem)}, {}};
      manifest.permissions[deny] = PermissionRule{deny, {}, {command_for(stem)}};
    }
  }
  return catalogue;
}

}  // namespace nuvro
