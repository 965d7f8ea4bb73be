#include "platform/windows/window/file_drop_target.hpp"

#include <shellapi.h>

#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

std::vector<std::string> dropped_file_paths(IDataObject* data) {
  std::vector<std::string> paths;
  if (!data) return paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return paths;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
    if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        const UINT length = DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size()));
        path.resize(length);
        paths.push_back(to_utf8_lossy(path));
      }
      GlobalUnlock(medium.hGlobal);
    }
  }
  ReleaseStgMedium(&medium);
  return paths;
}

HRESULT FileDropTarget::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG FileDropTarget::AddRef() { return ++references_; }

ULONG FileDropTarget::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

POINT FileDropTarget::client_position(POINTL screen) const {
  POINT point{screen.x, screen.y};
  ScreenToClient(window_, &point);
  return point;
}

HRESULT FileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
  if (events_.enter) events_.enter(dropped_file_paths(data), client_position(point));
  if (effect) *effect = DROPEFFECT_COPY;
  return S_OK;
}

HRESULT FileDropTarget::DragOver(DWORD, POINTL point, DWORD* effect) {
  if (events_.over) events_.over(client_position(point));
  if (effect) *effect = DROPEFFECT_COPY;
  return S_OK;
}

HRESULT FileDropTarget::DragLeave() {
  if (events_.leave) events_.leave();
  return S_OK;
}

HRESULT FileDropTarget::Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
  if (events_.drop) events_.drop(dropped_file_paths(data), client_position(point));
  if (effect) *effect = DROPEFFECT_COPY;
  return S_OK;
}

}  // namespace nuvro::windows_platform
