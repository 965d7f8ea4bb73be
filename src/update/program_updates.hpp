#pragma once

#include <filesystem>
#include <string>

namespace nuvro {

// What the updater of a platform needs to know of the program.
struct UpdateContext {
  std::string version;      // the running program's ("1.0.0")
  std::string identifier;   // com.nuvro.desktop, under which the installer registers the program
  std::filesystem::path data_folder;
};

// A platform's updater, driven by start-up at three points of a run. It writes what it does to the
// program's diagnostics and never to the web application.
class ProgramUpdates {
 public:
  virtual ~ProgramUpdates() = default;

  // Before the window appears: an update that an earlier run downloaded but could not apply
  // (the session ended) is applied now. True when its installer has been started, which ends this
  // run; the installer starts the program again.
  virtual bool apply_before_start() = 0;
  // After the first navigation: checks in the background, now and then while the program runs.
  virtual void start_checking() = 0;
  // The run is over. `user_quit` when the user closed the program (the update is applied then);
  // otherwise whatever is downloaded waits for the next start.
  virtual void finish(bool user_quit) = 0;
};

}  // namespace nuvro
