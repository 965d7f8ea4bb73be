// Packs square PNG images into a Windows icon file (32-bit BMP images with their AND mask, the
// form that every Windows version reads) or a macOS icon file (the PNG images as they are).
//
//   nuvro-icon-packer ico OUTPUT.ico INPUT.png...
//   nuvro-icon-packer icns OUTPUT.icns INPUT.png...
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Both forms of one input are kept because the two outputs need different ones: icon_bitmap uses
// the decoded pixels, icns_file copies the original PNG bytes.
struct Image {
  std::uint32_t size = 0;          // edge length in pixels
  std::vector<std::uint8_t> bgra;  // rows top-down
  std::vector<std::uint8_t> png;   // the file as read
};

// Returns an image only if it decodes and is square with an edge of 1 to 256 pixels. The writers
// rely on this and don't check sizes again.
std::optional<Image> read_png(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  Image image;
  image.png.assign(std::istreambuf_iterator<char>(file), {});

  png_image decoder{};
  // libpng refuses to start reading unless the version is set beforehand.
  decoder.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&decoder, image.png.data(), image.png.size())) return std::nullopt;
  // The format must be chosen before PNG_IMAGE_SIZE, which derives the buffer size from it: four
  // bytes per pixel, so 1024 for a 16 pixel edge.
  decoder.format = PNG_FORMAT_BGRA;
  image.bgra.resize(PNG_IMAGE_SIZE(decoder));
  // The stride of 0 asks for tightly packed rows, which the index arithmetic in icon_bitmap
  // depends on.
  if (!png_image_finish_read(&decoder, nullptr, image.bgra.data(), 0, nullptr)) return std::nullopt;
  if (decoder.width != decoder.height || decoder.width == 0 || decoder.width > 256) {
    std::cerr << path << ": icon images are square and at most 256 pixels\n";
    return std::nullopt;
  }
  image.size = decoder.width;
  return image;
}

// Little-endian, as the ico format requires; bits above the low 16 are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(value & 0xff);
  out.push_back((value >> 8) & 0xff);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}
// The icns format stores its lengths most significant byte first, so 1128 becomes 00 00 04 68,
// where put32 gives 68 04 00 00.
void put32_big_endian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((value >> shift) & 0xff);
}

// One icon image: BITMAPINFOHEADER with the doubled height, the colour pixels bottom-up, then
// the 1-bit AND mask bottom-up with rows padded to 32 bits (set where the pixel is transparent).
std::vector<std::uint8_t> icon_bitmap(const Image& image) {
  const std::uint32_t size = image.size;
  // Rounds the row up to whole 32-bit words, in bytes: an edge of 16 gives 4, an edge of 48 gives
  // 8.
  const std::uint32_t mask_stride = ((size + 31) / 32) * 4;
  std::vector<std::uint8_t> out;
  put32(out, 40);
  put32(out, size);
  // The height counts the colour rows and the mask rows together.
  put32(out, size * 2);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, size * size * 4 + mask_stride * size);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  // The test comes before the decrement, so the unsigned row runs from size - 1 down to 0 and the
  // loop ends without using a wrapped value.
  for (std::uint32_t row = size; row-- > 0;)
    out.insert(out.end(), image.bgra.begin() + std::ptrdiff_t{row} * size * 4,
               image.bgra.begin() + std::ptrdiff_t{row + 1} * size * 4);
  for (std::uint32_t row = size; row-- > 0;) {
    std::vector<std::uint8_t> mask(mask_stride, 0);
    // The leftmost pixel is the highest bit: column 10 sets 0x20 in byte 1. Only an alpha of
    // exactly 0 counts as transparent; partly transparent pixels leave the bit clear.
    for (std::uint32_t column = 0; column < size; ++column)
      if (image.bgra[(row * size + column) * 4 + 3] == 0) mask[column / 8] |= 0x80 >> (column % 8);
    out.insert(out.end(), mask.begin(), mask.end());
  }
  return out;
}

std::vector<std::uint8_t> ico_file(const std::vector<Image>& images) {
  std::vector<std::vector<std::uint8_t>> bitmaps;
  bitmaps.reserve(images.size());
  // The bitmaps are built first because the directory, written ahead of them, needs their sizes.
  for (const Image& image : images) bitmaps.push_back(icon_bitmap(image));
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<std::uint32_t>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image. With two images the
  // first starts at 38; if its edge is 16 it takes 1128 bytes, so the second starts at 1166.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    // A single byte can't hold 256, so the format writes that edge as 0.
    out.push_back(images[i].size == 256 ? 0 : static_cast<std::uint8_t>(images[i].size));
    out.push_back(images[i].size == 256 ? 0 : static_cast<std::uint8_t>(images[i].size));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(bitmaps[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(bitmaps[i].size());
  }
  // Must keep the order of the directory entries, since their offsets were summed in that order.
  for (const auto& bitmap : bitmaps) out.insert(out.end(), bitmap.begin(), bitmap.end());
  return out;
}

// The PNG element types of the icns format by edge length; other sizes have none.
const std::map<std::uint32_t, std::string> icns_types = {
    {16, "icp4"}, {32, "icp5"}, {64, "icp6"}, {128, "ic07"}, {256, "ic08"}};

std::vector<std::uint8_t> icns_file(const std::vector<Image>& images) {
  std::vector<std::uint8_t> elements;
  for (const Image& image : images) {
    auto type = icns_types.find(image.size);
    // An image of another size, such as 48, is left out and the rest are still packed.
    if (type == icns_types.end()) continue;
    elements.insert(elements.end(), type->second.begin(), type->second.end());
    // The length includes the 8 bytes of type and length themselves, as does the file's total
    // below.
    put32_big_endian(elements, static_cast<std::uint32_t>(8 + image.png.size()));
    elements.insert(elements.end(), image.png.begin(), image.png.end());
  }
  std::vector<std::uint8_t> out = {'i', 'c', 'n', 's'};
  put32_big_endian(out, static_cast<std::uint32_t>(8 + elements.size()));
  out.insert(out.end(), elements.begin(), elements.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage = "usage: nuvro-icon-packer ico|icns OUTPUT INPUT.png...";
  if (argc < 4) {
    std::cerr << usage << "\n";
    return 2;
  }
  const std::string format = argv[1];
  if (format != "ico" && format != "icns") {
    std::cerr << usage << "\n";
    return 2;
  }
  std::vector<Image> images;
  for (int i = 3; i < argc; ++i) {
    auto image = read_png(argv[i]);
    if (!image) {
      std::cerr << argv[i] << ": not a readable icon image\n";
      return 1;
    }
    images.push_back(std::move(*image));
  }
  const auto bytes = format == "ico" ? ico_file(images) : icns_file(images);
  // Opened only after every input has been read and packed, so a bad input leaves an existing
  // output file untouched.
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
