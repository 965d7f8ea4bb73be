/*
 * Builds the notice by joining text around the address, which is inserted unescaped and so must
 * hold no quotes or angle brackets.
 */
#include "shell/missing_runtime_notice.hpp"

namespace nuvro {

std::string missing_runtime_content() {
  const std::string link = std::string(web_view_runtime_download_page);
  return "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <a href=\"" + link +
         "\">" + link +
         "</a>\n\nYou may have it installed on another user account, but it is not available for this one.\n";
}

}  // namespace nuvro
