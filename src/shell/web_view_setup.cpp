#include "shell/web_view_setup.hpp"

#include <memory>

#include <boost/url/parse.hpp>

#include "content/local_content.hpp"

namespace nuvro {

Result<WebViewSetup> web_view_setup_for(ShellManager& shell, const WindowEntry& entry,
                                        const WebViewEnvironment& environment) {
  WebViewSetup setup;
  setup.settings = web_view_settings_for(entry, environment.local_app_data, shell.config().identifier);
  setup.context = shell.web_view_contexts().add(setup.settings.data_folder, entry.label,
                                                environment.automation_variable);
  auto arguments = browser_arguments_for(setup.settings);
  if (!arguments) return Failure{arguments.error()};
  setup.browser_arguments = std::move(*arguments);

  const bool https = setup.settings.https_scheme;
  const WindowUrl& start = setup.settings.start_address;
  const std::string own_start = start.kind == WindowUrl::Kind::external
                                    ? start.text
                                    : std::string(local_scheme_name) + "://localhost/" + start.text;
  auto parsed_start = boost::urls::parse_uri(own_start);
  setup.window_origin = parsed_start ? window_origin_for(*parsed_start, https)
                                     : std::string(served_scheme(https)) + "://" + std::string(local_scheme_name) +
                                           ".localhost";

  auto local_content = std::make_shared<LocalContentScheme>(shell.assets(), setup.window_origin);
  setup.schemes.emplace_back(std::string(local_scheme_name),
                             [local_content](std::string_view label, const SchemeRequest& request,
                                             Responder responder) {
                               local_content->serve(label, request, std::move(responder));
                             });

  setup.scripts.push_back({ipc_channel_script(), true});

  std::vector<std::string> names;
  for (const auto& [name, handler] : setup.schemes) names.push_back(name);
  if (own_start != "about:blank") setup.first_address = served_form_address(own_start, names, https);
  return setup;
}

}  // namespace nuvro
