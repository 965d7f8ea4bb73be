// The shell's drop target: the files and client positions of a drag.
#include "windows/layer_test_support.hpp"

namespace nuvro::windows_platform {
namespace {

// ---- the file drop target

// Dragged data that holds a file list (or nothing at all).
class DraggedFiles final : public IDataObject {
 public:
  explicit DraggedFiles(std::vector<std::wstring> paths) : paths_(std::move(paths)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // No real counting: the objects live on the test's stack, so a release must not delete them.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    // Without paths the object acts like a drag of something other than files. The tymed field is
    // a set of bits, so the caller may accept other media as well.
    if (paths_.empty() || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    std::wstring list;
    // A CF_HDROP list ends each path with a null and the whole list with one more: paths A and B
    // become A, null, B, null, null.
    for (const auto& path : paths_) list += path + L'\0';
    list += L'\0';
    // GHND gives movable memory filled with zeros, so the header fields not set below stay 0.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset from the start of the block to the first path, which follows directly after the
    // header. The wide flag below says that the paths are UTF-16.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(drop + 1, list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    // With no release object, the receiver owns the memory and frees it through ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  std::vector<std::wstring> paths_;
};

TEST(FileDropTargetTest, ReportsTheFilesAndClientPositionsOfADrag) {
  RecordedWindow recorded(main_entry());
  HWND window = recorded.window->handle();
  POINT origin{0, 0};
  // Drag positions arrive in screen coordinates. Knowing where the client area begins on the
  // screen lets the test choose points whose client positions are fixed, wherever the window
  // opens.
  ClientToScreen(window, &origin);

  // Declared before the target because its callbacks write here by reference.
  std::vector<std::string> log;
  // Each path is followed by a semicolon, then comes the position, so a call without files reads
  // "@15,25".
  auto describe = [](const std::vector<std::string>& paths, POINT at) {
    std::string text;
    for (const auto& path : paths) text += path + ";";
    return text + "@" + std::to_string(at.x) + "," + std::to_string(at.y);
  };
  auto* target =
      new FileDropTarget(window, {[&](const auto& paths, POINT at) { log.push_back("enter " + describe(paths, at)); },
                                  [&](POINT at) { log.push_back("over " + describe({}, at)); },
                                  [&](const auto& paths, POINT at) { log.push_back("drop " + describe(paths, at)); },
                                  [&] { log.push_back("leave"); }});

  // A path outside ASCII shows the conversion: the UTF-16 unit 00e9 must come back as the two
  // UTF-8 bytes c3 a9.
  DraggedFiles files({L"C:\\data\\report.pdf", L"Z:\\tmp\\\x00e9t\x00e9.txt"});
  DraggedFiles nothing({});
  // Starts as "none", so finding "copy" after DragEnter proves that the target set it.
  DWORD effect = DROPEFFECT_NONE;
  const POINTL at{origin.x + 15, origin.y + 25};
  EXPECT_EQ(target->DragEnter(&files, 0, at, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  target->DragOver(0, POINTL{origin.x + 16, origin.y + 26}, &effect);
  target->Drop(&files, 0, at, &effect);
  // A drag without files is still announced, with an empty list, and its leaving is reported too.
  target->DragEnter(&nothing, 0, at, &effect);
  target->DragLeave();
  // A COM object is given up through Release and not with delete.
  target->Release();

  // The order matters as well as the content. No "leave" follows the drop, so a listener has to
  // treat a drop as the end of the drag.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "enter C:\\data\\report.pdf;Z:\\tmp\\\xc3\xa9t\xc3\xa9.txt;@15,25",
                     "over @16,26",
                     "drop C:\\data\\report.pdf;Z:\\tmp\\\xc3\xa9t\xc3\xa9.txt;@15,25",
                     "enter @15,25",
                     "leave",
                 }));
}

}  // namespace
}  // namespace nuvro::windows_platform
