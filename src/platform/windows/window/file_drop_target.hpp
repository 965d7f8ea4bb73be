#pragma once

#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::windows_platform {

// What a drag of files over a window reports; positions are in the window's client coordinates.
struct FileDropEvents {
  std::function<void(const std::vector<std::string>& paths, POINT position)> enter;
  std::function<void(POINT position)> over;
  std::function<void(const std::vector<std::string>& paths, POINT position)> drop;
  std::function<void()> leave;
};

// The OLE drop target that the shell registers on a web view's windows in place of the runtime's
// own: it reads the dragged file list (CF_HDROP) and reports the drag; every drop is handled.
class FileDropTarget final : public IDropTarget {
 public:
  FileDropTarget(HWND window, FileDropEvents events) : window_(window), events_(std::move(events)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

 private:
  ~FileDropTarget() = default;
  POINT client_position(POINTL screen) const;

  std::atomic<ULONG> references_{1};
  HWND window_;
  FileDropEvents events_;
};

// The file paths of dragged data; empty when it carries no file list.
std::vector<std::string> dropped_file_paths(IDataObject* data);

}  // namespace nuvro::windows_platform
