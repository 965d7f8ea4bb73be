#pragma once

#include <ole2.h>

namespace nuvro::windows_platform {

// The calling thread in a single-threaded apartment with OLE (drop targets need OLE), for as long
// as this lives; left again when it goes. Web views live on such a thread.
class OleApartment {
 public:
  OleApartment() : entered_(SUCCEEDED(OleInitialize(nullptr))) {}
  ~OleApartment() {
    if (entered_) OleUninitialize();
  }
  OleApartment(const OleApartment&) = delete;
  OleApartment& operator=(const OleApartment&) = delete;

 private:
  bool entered_;
};

}  // namespace nuvro::windows_platform
