#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/append_file.hpp"

namespace nuvro::testing {

// Files in memory, for the log's tests: names that stand for files, files that several writers
// (several copies of the program) append to, renames, a turn-over lock, and the failures a real
// disk has on demand.
class MemoryFiles final : public AppendFileSystem {
 public:
  struct File {
    FileIdentity identity;
    std::string text;
  };

  // Renames onto these names fail, as onto a folder.
  std::set<std::filesystem::path> taken_names;
  bool lock_held_elsewhere = false;
  // Appends fail from now on, after writing the first `disk_room` bytes.
  std::optional<std::size_t> disk_room;

  Result<std::unique_ptr<AppendFile>, std::error_code> open(const std::filesystem::path& file) override {
    std::lock_guard lock(mutex_);
    auto& named = names_[file];
    if (!named) named = std::make_shared<File>(File{{1, next_++}, {}});
    return std::unique_ptr<AppendFile>(std::make_unique<Open>(*this, named));
  }
  std::optional<FileIdentity> identity_at(const std::filesystem::path& file) override {
    std::lock_guard lock(mutex_);
    const auto found = names_.find(file);
    if (found == names_.end()) return std::nullopt;
    return found->second->identity;
  }
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    std::lock_guard lock(mutex_);
    if (taken_names.contains(to)) return std::make_error_code(std::errc::is_a_directory);
    const auto found = names_.find(from);
    if (found == names_.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
    names_[to] = found->second;
    names_.erase(from);
    return {};
  }
  std::unique_ptr<TurnOverLock> lock_turn_over(const std::filesystem::path&) override {
    if (lock_held_elsewhere) return nullptr;
    return std::make_unique<TurnOverLock>();
  }

  // The text at a name now; empty when nothing is there.
  std::string text(const std::filesystem::path& file) const {
    std::lock_guard lock(mutex_);
    const auto found = names_.find(file);
    return found == names_.end() ? std::string() : found->second->text;
  }
  std::vector<std::string> lines(const std::filesystem::path& file) const {
    std::vector<std::string> lines;
    const std::string all = text(file);
    for (std::size_t at = 0; at < all.size();) {
      const std::size_t end = all.find('\n', at);
      lines.push_back(all.substr(at, end - at));
      at = end == std::string::npos ? all.size() : end + 1;
    }
    return lines;
  }

 private:
  class Open final : public AppendFile {
   public:
    Open(MemoryFiles& files, std::shared_ptr<File> file) : files_(files), file_(std::move(file)) {}
    Status<std::error_code> append(std::string_view text) override {
      std::lock_guard lock(files_.mutex_);
      if (files_.disk_room) {
        const std::size_t room = std::min(*files_.disk_room, text.size());
        file_->text.append(text.substr(0, room));
        *files_.disk_room -= room;
        if (room < text.size()) return Failure{std::make_error_code(std::errc::no_space_on_device)};
        return Done{};
      }
      file_->text.append(text);
      return Done{};
    }
    std::optional<std::uint64_t> size() const override {
      std::lock_guard lock(files_.mutex_);
      return file_->text.size();
    }
    std::optional<FileIdentity> identity() const override { return file_->identity; }

   private:
    MemoryFiles& files_;
    std::shared_ptr<File> file_;
  };

  mutable std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<File>> names_;
  std::uint64_t next_ = 1;
};

}  // namespace nuvro::testing
