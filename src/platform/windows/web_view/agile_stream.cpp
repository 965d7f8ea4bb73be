/*
 * Presents a byte vector as a COM stream that can be read, repositioned, copied out and cloned,
 * but not changed. The bytes stay as constructed and only the position moves, so the calls that
 * use the position take the mutex while `Stat` reads the size without it.
 */
#include "platform/windows/web_view/agile_stream.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace nuvro::windows_platform {
namespace {

class AgileStream final : public ComReferences<IStream, IAgileObject> {
 public:
  explicit AgileStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, IID_IStream))
      *object = static_cast<IStream*>(this);
    else if (IsEqualIID(iid, IID_IAgileObject))
      *object = static_cast<IAgileObject*>(this);
    else
      return *object = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG wanted, ULONG* read) override {
    if (!buffer && wanted) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mutex_);
    // `Seek` may leave the position past the end; the test then gives 0 where the subtraction
    // would wrap to a huge count.
    const std::size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const auto count = static_cast<ULONG>(std::min<std::size_t>(left, wanted));
    if (count) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    if (read) *read = count;
    // A short read is a success with S_FALSE. With 10 bytes, position 8 and 4 wanted, 2 are copied
    // and S_FALSE is returned.
    return count == wanted ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
    std::lock_guard lock(mutex_);
    long long base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: break;
      case STREAM_SEEK_CUR: base = static_cast<long long>(position_); break;
      case STREAM_SEEK_END: base = static_cast<long long>(bytes_.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // A move to before the start is refused and the position kept: from position 3, a move of -4
    // fails. Moving past the end is allowed.
    if (move.QuadPart < 0 && -move.QuadPart > base) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::size_t>(base + move.QuadPart);
    if (now) now->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    if (!to) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mutex_);
    const std::size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const std::size_t copying = static_cast<std::size_t>(std::min<ULONGLONG>(left, count.QuadPart));
    std::size_t done = 0;
    HRESULT result = S_OK;
    while (done < copying && SUCCEEDED(result)) {
      // `Write` takes a 32-bit count, so larger contents go in several pieces.
      const auto chunk = static_cast<ULONG>(std::min<std::size_t>(copying - done, std::numeric_limits<ULONG>::max()));
      ULONG put = 0;
      result = to->Write(bytes_.data() + position_ + done, chunk, &put);
      done += put;
      // A target that accepts nothing without failing would otherwise keep this loop going
      // forever.
      if (put == 0) break;
    }
    // The position advances by what the target took, even when a later piece failed, so a caller
    // can resume from there.
    position_ += done;
    if (read) read->QuadPart = done;
    if (written) written->QuadPart = done;
    return result;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mutex_);
    // The clone gets its own copy of the bytes and starts at the same position; after that the two
    // move independently.
    auto* copy = new AgileStream(bytes_);
    copy->position_ = position_;
    *clone = copy;
    return S_OK;
  }

 private:
  ~AgileStream() override = default;

  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::mutex mutex_;
};

}  // namespace

ComPtr<IStream> make_agile_stream(std::vector<std::uint8_t> bytes) {
  return adopt<IStream>(new AgileStream(std::move(bytes)));
}

}  // namespace nuvro::windows_platform
