#include "engine/web_view_environment.hpp"

#include "engine/web_view_settings.hpp"

namespace nuvro {

WebViewEnvironment web_view_environment(std::string local_app_data, const EnvironmentReader& variable,
                                        std::optional<std::string> folder_setting) {
  WebViewEnvironment environment;
  environment.local_app_data = std::move(local_app_data);
  environment.automation_variable = variable("BEXIL_WEBVIEW_AUTOMATION");
  environment.user_data_folder = folder_setting ? std::move(folder_setting) : variable("WEBVIEW2_USER_DATA_FOLDER");
  return environment;
}

std::string web_view_data_folder(const WindowEntry& entry, const WebViewEnvironment& environment,
                                 std::string_view identifier) {
  if (environment.user_data_folder && !environment.user_data_folder->empty()) return *environment.user_data_folder;
  return data_folder_for(entry.dataDirectory, environment.local_app_data, identifier);
}

}  // namespace nuvro
