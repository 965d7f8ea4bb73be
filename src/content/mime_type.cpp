/*
 * Picks a content type for a block of bytes by running an ordered list of signature tests and
 * returning the type of the first that matches. The tests are small predicates built on
 * bounds-checked helpers, so short or empty content simply fails to match. Formats that share a
 * container, such as ZIP, OLE, RIFF or the ISO media box, are told apart by deeper tests, and
 * specific rows stand before general ones. When no signature matches, or the path ends in ".svg",
 * the extension table decides, with "text/html" as the last resort.
 */
#include "content/mime_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <optional>
#include <string>

namespace nuvro {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The size test runs first, so a signature that reaches past the end is a plain mismatch and no
// byte outside the span is read.
bool at(Bytes b, std::size_t offset, std::initializer_list<std::uint8_t> expected) {
  return b.size() >= offset + expected.size() && std::equal(expected.begin(), expected.end(), b.begin() + offset);
}
// Compares as unsigned bytes, because char may be signed and a char holding 0xFF would then not
// equal the byte 0xFF. A string_view built from a literal stops at its first NUL, so signatures
// holding a zero byte use the list overload.
bool at(Bytes b, std::size_t offset, std::string_view expected) {
  return b.size() >= offset + expected.size() &&
         std::equal(expected.begin(), expected.end(), b.begin() + offset,
                    [](char e, std::uint8_t c) { return static_cast<std::uint8_t>(e) == c; });
}
bool starts(Bytes b, std::string_view expected) { return at(b, 0, expected); }
bool starts(Bytes b, std::initializer_list<std::uint8_t> expected) { return at(b, 0, expected); }

// Bytes o to o + 3 must exist; callers check the size first. Each byte is widened before the shift
// so that a top byte of 0x80 or more does not reach the sign bit of an int.
std::uint32_t le32(Bytes b, std::size_t o) {
  return std::uint32_t{b[o]} | std::uint32_t{b[o + 1]} << 8 | std::uint32_t{b[o + 2]} << 16 |
         std::uint32_t{b[o + 3]} << 24;
}
std::uint16_t le16(Bytes b, std::size_t o) { return static_cast<std::uint16_t>(b[o] | b[o + 1] << 8); }

bool contains_within(Bytes b, std::size_t limit, std::string_view needle) {
  const auto head = b.first(std::min(b.size(), limit));
  return std::search(head.begin(), head.end(), needle.begin(), needle.end(),
                     [](std::uint8_t c, char n) { return c == static_cast<std::uint8_t>(n); }) != head.end();
}

// --- containers shared by several formats -------------------------------------------------

bool is_zip_local_header(Bytes b) { return starts(b, {'P', 'K', 3, 4}); }

// OpenDocument, EPUB and OpenRaster put an uncompressed "mimetype" entry first.
bool zip_declares_mimetype(Bytes b, std::string_view mimetype) {
  // A local header has 30 fixed bytes, then the name, then any extra field, then the data. With
  // the 8-letter name "mimetype" and no extra field the data starts at 30 + 8 = 38. The value is
  // compared as a prefix, so what follows it is not examined.
  return is_zip_local_header(b) && at(b, 30, "mimetype") && at(b, 38, mimetype);
}

// Office Open XML: walks the local file headers looking for the part folder of the format.
bool zip_has_entry_prefix(Bytes b, std::string_view prefix) {
  // The start of the current local header. It stays within the span, which subspan requires. The
  // cap of 64 entries bounds the work on archives with many small files.
  std::size_t offset = 0;
  for (int entries = 0; entries < 64 && is_zip_local_header(b.subspan(offset)); ++entries) {
    if (b.size() < offset + 30) return false;
    const std::uint16_t flags = le16(b, offset + 6);
    const std::uint32_t compressed = le32(b, offset + 18);
    const std::uint16_t name_length = le16(b, offset + 26);
    const std::uint16_t extra_length = le16(b, offset + 28);
    if (at(b, offset + 30, prefix)) return true;
    if ((flags & 0x08) && compressed == 0) return false;  // size only known from a trailing descriptor
    // The next header follows the name, extra field and data. With a 19-byte name, no extra field
    // and 400 compressed bytes, it lies 30 + 19 + 0 + 400 = 449 bytes further on.
    offset += 30 + std::size_t{name_length} + extra_length + compressed;
    if (offset >= b.size()) return false;
  }
  return false;
}

bool is_ole(Bytes b) { return starts(b, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}); }

// ISO base media file format: "ftyp" box with its major brand and compatible brands.
bool is_ftyp(Bytes b) { return at(b, 4, "ftyp") && b.size() >= 12; }
bool major_brand_in(Bytes b, std::initializer_list<std::string_view> brands) {
  if (!is_ftyp(b)) return false;
  return std::any_of(brands.begin(), brands.end(), [&](std::string_view brand) { return at(b, 8, brand); });
}
bool compatible_brand(Bytes b, std::string_view brand) {
  if (!is_ftyp(b)) return false;
  // The big-endian box size limits the scan, so later boxes are not read as brands, and min keeps
  // a declared size larger than the content within bounds.
  const std::size_t box = std::min<std::size_t>(
      b.size(), (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3]);
  // Brands start at 16, after the major brand at 8 and the minor version at 12. A box of 24 bytes
  // has two, at 16 and 20; a box size below 20 gives no pass.
  for (std::size_t o = 16; o + 4 <= box; o += 4)
    if (at(b, o, brand)) return true;
  return false;
}

bool is_ebml_doctype(Bytes b, std::string_view doctype) {
  return starts(b, {0x1A, 0x45, 0xDF, 0xA3}) && contains_within(b, 4096, doctype);
}

bool is_tiff_header(Bytes b) { return starts(b, {'I', 'I', 0x2A, 0}) || starts(b, {'M', 'M', 0, 0x2A}); }

// --- executables and binaries ---------------------------------------------------------------

bool is_wasm(Bytes b) { return starts(b, {0x00, 'a', 's', 'm', 0x01, 0x00, 0x00, 0x00}); }
bool is_elf(Bytes b) { return starts(b, {0x7F, 'E', 'L', 'F'}); }

// A PE image's COFF characteristics, when the "PE\0\0" header can be reached.
std::optional<std::uint16_t> pe_characteristics(Bytes b) {
  if (!starts(b, "MZ") || b.size() < 0x40) return std::nullopt;
  const std::size_t pe = le32(b, 0x3C);
  // The offset comes from the content, so it is checked before use. The COFF header follows the
  // 4-byte signature and its characteristics sit 18 bytes in: 4 + 18 = 22, and two bytes from
  // there need a size of pe + 24.
  if (pe > b.size() || !at(b, pe, {'P', 'E', 0, 0}) || b.size() < pe + 24) return std::nullopt;
  return le16(b, pe + 22);
}
constexpr std::uint16_t image_file_dll = 0x2000;
// An "MZ" file with no reachable PE header counts as an executable; one with the DLL bit set is
// left to is_dll.
bool is_exe(Bytes b) {
  if (!starts(b, "MZ")) return false;
  const auto characteristics = pe_characteristics(b);
  return !characteristics || !(*characteristics & image_file_dll);
}
bool is_dll(Bytes b) {
  const auto characteristics = pe_characteristics(b);
  return characteristics && (*characteristics & image_file_dll);
}
// Java class files share CA FE BA BE with Mach-O universal binaries; class files carry a
// major version of 45 or more where universal binaries carry a small architecture count.
bool is_java_class(Bytes b) {
  // Bytes 6 and 7 are the big-endian major version: 0x00 0x34 is 52, which passes, while a
  // universal binary with two architectures has 2 there and fails.
  return starts(b, {0xCA, 0xFE, 0xBA, 0xBE}) && b.size() >= 8 && ((b[6] << 8) | b[7]) >= 45;
}
bool is_llvm_bitcode(Bytes b) { return starts(b, {'B', 'C', 0xC0, 0xDE}) || starts(b, {0xDE, 0xC0, 0x17, 0x0B}); }
// The 32-bit and 64-bit magics in both byte orders, and the universal magic. The last is shared
// with Java class files, so the class row must be tried first.
bool is_mach_o(Bytes b) {
  return starts(b, {0xFE, 0xED, 0xFA, 0xCE}) || starts(b, {0xFE, 0xED, 0xFA, 0xCF}) ||
         starts(b, {0xCE, 0xFA, 0xED, 0xFE}) || starts(b, {0xCF, 0xFA, 0xED, 0xFE}) ||
         starts(b, {0xCA, 0xFE, 0xBA, 0xBE});
}
// Expects a magic of four bytes, then three digits and a zero, as in "dex\n035\0".
bool is_dalvik(Bytes b, std::string_view magic) {
  return starts(b, magic) && b.size() >= 8 && std::isdigit(b[4]) && std::isdigit(b[5]) && std::isdigit(b[6]) &&
         b[7] == 0;
}
bool is_dex(Bytes b) { return is_dalvik(b, "dex\n"); }
bool is_dey(Bytes b) { return is_dalvik(b, "dey\n"); }
bool is_der_certificate(Bytes b) { return starts(b, {0x30, 0x82}) && at(b, 4, {0x30, 0x82}); }
bool is_coff_object(Bytes b) {
  return starts(b, {0x4C, 0x01}) || starts(b, {0x64, 0x86}) || starts(b, {0x64, 0xAA}) || starts(b, {0x00, 0x02});
}
bool is_pem_certificate(Bytes b) { return starts(b, "-----BEGIN CERTIFICATE-----"); }
bool is_qcow(Bytes b) { return starts(b, {'Q', 'F', 'I', 0xFB}); }
bool is_epub(Bytes b) { return zip_declares_mimetype(b, "application/epub+zip"); }
bool is_mobi(Bytes b) { return at(b, 60, "BOOKMOBI"); }

// --- images -----------------------------------------------------------------------------------

bool is_jpeg(Bytes b) { return starts(b, {0xFF, 0xD8, 0xFF}); }
bool is_jp2(Bytes b) { return starts(b, {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}); }
bool is_png(Bytes b) { return starts(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}); }
bool is_gif(Bytes b) { return starts(b, "GIF87a") || starts(b, "GIF89a"); }
// RIFF holds the chunk size in bytes 4 to 7 and the form type at 8, which is what separates WebP
// from AVI and WAV.
bool is_webp(Bytes b) { return starts(b, "RIFF") && at(b, 8, "WEBP"); }
// A Canon raw file also has a TIFF header; the extra "CR" at offset 8 sets it apart, so its row
// comes before the TIFF row.
bool is_cr2(Bytes b) { return is_tiff_header(b) && at(b, 8, "CR"); }
bool is_tiff(Bytes b) { return is_tiff_header(b); }
bool is_bmp(Bytes b) { return starts(b, "BM"); }
bool is_jxr(Bytes b) { return starts(b, {'I', 'I', 0xBC}); }
bool is_psd(Bytes b) { return starts(b, "8BPS"); }
bool is_ico(Bytes b) { return starts(b, {0, 0, 1, 0}); }
// Looks at major and compatible brands, so a file with the major brand "isom" that lists "avif" is
// typed as AVIF; the AVIF row comes before the MP4 row.
bool has_avif_brand(Bytes b) {
  return major_brand_in(b, {"avif", "avis"}) || compatible_brand(b, "avif") || compatible_brand(b, "avis");
}
// The generic brands "mif1" and "msf1" cover AVIF as well, so they count as HEIF only when no AVIF
// brand is listed. A major "mif1" with a compatible "avif" goes on to the AVIF row.
bool is_heif(Bytes b) {
  if (major_brand_in(b, {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs"})) return true;
  return major_brand_in(b, {"mif1", "msf1"}) && !has_avif_brand(b);
}
bool is_avif(Bytes b) { return has_avif_brand(b); }
bool is_jxl(Bytes b) {
  return starts(b, {0xFF, 0x0A}) || starts(b, {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A});
}
bool is_openraster(Bytes b) { return zip_declares_mimetype(b, "image/openraster"); }
bool is_djvu(Bytes b) { return starts(b, "AT&TFORM") && at(b, 12, "DJV"); }
bool is_dwg(Bytes b) { return starts(b, "AC10"); }

// --- video ------------------------------------------------------------------------------------

bool is_mp4(Bytes b) {
  return major_brand_in(b, {"avc1", "dash", "iso2", "iso3", "iso4", "iso5", "iso6", "isom", "mmp4",
                            "mp41", "mp42", "mp4v", "mp71", "MSNV", "NDAS", "NDSC", "NDSH", "NDSM",
                            "NDSP", "NDSS", "NDXC", "NDXH", "NDXM", "NDXP", "NDXS", "F4V ", "F4P "});
}
bool is_m4v(Bytes b) { return major_brand_in(b, {"M4V ", "M4VH", "M4VP"}); }
bool is_matroska(Bytes b) { return is_ebml_doctype(b, "matroska"); }
bool is_webm(Bytes b) { return is_ebml_doctype(b, "webm"); }
// Older QuickTime files have no "ftyp" box, so the type of the first box, at offset 4, is accepted
// instead.
bool is_quicktime(Bytes b) {
  return major_brand_in(b, {"qt  "}) || at(b, 4, "moov") || at(b, 4, "mdat") || at(b, 4, "wide") || at(b, 4, "pnot") ||
         at(b, 4, "skip");
}
bool is_avi(Bytes b) { return starts(b, "RIFF") && at(b, 8, "AVI "); }
bool is_wmv(Bytes b) {
  return starts(b, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
}
bool is_mpeg(Bytes b) { return starts(b, {0, 0, 1, 0xBA}) || starts(b, {0, 0, 1, 0xB3}); }
bool is_flv(Bytes b) { return starts(b, {'F', 'L', 'V', 0x01}); }

// --- audio ------------------------------------------------------------------------------------

bool is_midi(Bytes b) { return starts(b, "MThd"); }
// Either an ID3 tag or a bare frame header. The AAC test also starts with FF but goes on with F1
// or F9, so the two do not overlap.
bool is_mp3(Bytes b) {
  return starts(b, "ID3") || starts(b, {0xFF, 0xFB}) || starts(b, {0xFF, 0xF3}) || starts(b, {0xFF, 0xF2});
}
bool is_m4a(Bytes b) { return major_brand_in(b, {"M4A "}); }
// An Ogg page header is 27 bytes plus, here, a one-entry segment table, so the first packet starts
// at 28. This row stands before the general Ogg row, which would match too.
bool is_opus(Bytes b) { return starts(b, "OggS") && at(b, 28, "OpusHead"); }
bool is_ogg(Bytes b) { return starts(b, "OggS"); }
bool is_flac(Bytes b) { return starts(b, "fLaC"); }
bool is_wav(Bytes b) { return starts(b, "RIFF") && at(b, 8, "WAVE"); }
bool is_amr(Bytes b) { return starts(b, "#!AMR"); }
bool is_aac(Bytes b) { return starts(b, {0xFF, 0xF1}) || starts(b, {0xFF, 0xF9}); }
bool is_aiff(Bytes b) { return starts(b, "FORM") && (at(b, 8, "AIFF") || at(b, 8, "AIFC")); }
bool is_dsf(Bytes b) { return starts(b, "DSD "); }
bool is_ape(Bytes b) { return starts(b, "MAC "); }

// --- fonts ------------------------------------------------------------------------------------

bool has_sfnt_flavor(Bytes b) { return at(b, 4, {0, 1, 0, 0}) || at(b, 4, "OTTO") || at(b, 4, "true"); }
bool is_woff(Bytes b) { return starts(b, "wOFF") && has_sfnt_flavor(b); }
bool is_woff2(Bytes b) { return starts(b, "wOF2") && has_sfnt_flavor(b); }
bool is_ttf(Bytes b) { return starts(b, {0, 1, 0, 0, 0}); }
bool is_otf(Bytes b) { return starts(b, {'O', 'T', 'T', 'O', 0}); }

// --- documents --------------------------------------------------------------------------------

// Legacy Office files are OLE compound files; the first sector (offset 512) tells them apart.
bool is_doc(Bytes b) { return is_ole(b) && at(b, 512, {0xEC, 0xA5, 0xC1, 0x00}); }
bool is_xls(Bytes b) {
  if (!is_ole(b)) return false;
  if (at(b, 512, {0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x05, 0x00})) return true;
  // This second form shares FD FF FF FF with PowerPoint; the byte at 516 decides, and the values
  // accepted here do not occur in is_ppt. A size of 518 makes bytes 516 and 517 readable.
  if (!at(b, 512, {0xFD, 0xFF, 0xFF, 0xFF}) || b.size() < 518) return false;
  const std::uint8_t sub = b[516];
  return (sub == 0x10 || sub == 0x1F || sub == 0x22 || sub == 0x23 || sub == 0x28 || sub == 0x29) && b[517] == 0;
}
bool is_ppt(Bytes b) {
  if (!is_ole(b)) return false;
  if (at(b, 512, {0x00, 0x6E, 0x1E, 0xF0}) || at(b, 512, {0x0F, 0x00, 0xE8, 0x03}) ||
      at(b, 512, {0xA0, 0x46, 0x1D, 0xF0}))
    return true;
  // Bytes 516 to 519 are read, so 520 bytes are needed. A value of 0x0E followed by three zeros
  // passes; 0x10 belongs to is_xls.
  if (!at(b, 512, {0xFD, 0xFF, 0xFF, 0xFF}) || b.size() < 520) return false;
  const std::uint8_t sub = b[516];
  return (sub == 0x0E || sub == 0x1C || sub == 0x43) && b[517] == 0 && b[518] == 0 && b[519] == 0;
}
bool is_docx(Bytes b) { return zip_has_entry_prefix(b, "word/"); }
bool is_xlsx(Bytes b) { return zip_has_entry_prefix(b, "xl/"); }
bool is_pptx(Bytes b) { return zip_has_entry_prefix(b, "ppt/"); }
bool is_odt(Bytes b) { return zip_declares_mimetype(b, "application/vnd.oasis.opendocument.text"); }
bool is_ods(Bytes b) { return zip_declares_mimetype(b, "application/vnd.oasis.opendocument.spreadsheet"); }
bool is_odp(Bytes b) { return zip_declares_mimetype(b, "application/vnd.oasis.opendocument.presentation"); }

// --- archives and other application data ------------------------------------------------------

bool is_zip(Bytes b) {
  return starts(b, {'P', 'K', 3, 4}) || starts(b, {'P', 'K', 5, 6}) || starts(b, {'P', 'K', 7, 8});
}
bool is_tar(Bytes b) { return at(b, 257, "ustar"); }
bool is_par2(Bytes b) { return starts(b, {'P', 'A', 'R', '2', 0, 'P', 'K', 'T'}); }
bool is_rar(Bytes b) {
  return starts(b, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}) || starts(b, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00});
}
bool is_gzip(Bytes b) { return starts(b, {0x1F, 0x8B, 0x08}); }
bool is_bzip2(Bytes b) { return starts(b, "BZh"); }
bool is_bzip3(Bytes b) { return starts(b, "BZ3v1"); }
bool is_7z(Bytes b) { return starts(b, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}); }
bool is_xz(Bytes b) { return starts(b, {0xFD, '7', 'z', 'X', 'Z', 0x00}); }
bool is_pdf(Bytes b) { return starts(b, "%PDF-"); }
bool is_swf(Bytes b) { return (starts(b, "CWS") || starts(b, "FWS") || starts(b, "ZWS")); }
bool is_rtf(Bytes b) { return starts(b, "{\\rtf"); }
// Embedded OpenType: the "LP" magic at offset 34 and a known version at offset 8.
bool is_eot(Bytes b) {
  return at(b, 34, "LP") && (at(b, 8, {0x00, 0x00, 0x01, 0x00}) || at(b, 8, {0x01, 0x00, 0x02, 0x00}) ||
                             at(b, 8, {0x02, 0x00, 0x02, 0x00}));
}
bool is_postscript(Bytes b) { return starts(b, "%!"); }
bool is_sqlite(Bytes b) {
  return at(b, 0, {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0});
}
bool is_nes(Bytes b) { return starts(b, {'N', 'E', 'S', 0x1A}); }
bool is_crx(Bytes b) { return starts(b, "Cr24"); }
bool is_cab(Bytes b) { return starts(b, "MSCF") || starts(b, "ISc("); }
// A Debian package is an ar archive whose first member is "debian-binary", so its row must come
// before the ar row.
bool is_deb(Bytes b) { return starts(b, "!<arch>\ndebian-binary"); }
bool is_ar(Bytes b) { return starts(b, "!<arch>\n"); }
bool is_unix_compress(Bytes b) { return starts(b, {0x1F, 0x9D}) || starts(b, {0x1F, 0xA0}); }
bool is_lzip(Bytes b) { return starts(b, "LZIP"); }
bool is_rpm(Bytes b) { return starts(b, {0xED, 0xAB, 0xEE, 0xDB}); }
bool is_dicom(Bytes b) { return at(b, 128, "DICM"); }
bool is_zstd(Bytes b) {
  if (starts(b, {0x28, 0xB5, 0x2F, 0xFD})) return true;
  // Masking the low nibble accepts 0x50 to 0x5F as the first byte, the sixteen skippable magics.
  return b.size() >= 4 && (b[0] & 0xF0) == 0x50 && b[1] == 0x2A && b[2] == 0x4D && b[3] == 0x18;  // skippable frame
}
bool is_lz4(Bytes b) { return starts(b, {0x04, 0x22, 0x4D, 0x18}); }
bool is_cpio(Bytes b) {
  return starts(b, {0xC7, 0x71}) || starts(b, {0x71, 0xC7}) || starts(b, "070707") || starts(b, "070701") ||
         starts(b, "070702");
}

// --- text -------------------------------------------------------------------------------------

bool is_xml(Bytes b) { return starts(b, "<?xml"); }
bool is_shellscript(Bytes b) { return starts(b, "#!"); }

// Order decides between overlapping tests, so a new row for a special case belongs before its
// general form: docx before zip, doc before msi, cr2 before tif, amr before sh. The array size
// must equal the number of rows; with fewer rows the rest would be filled with null matches
// pointers, and mime_type_for calls them unchecked.
constexpr std::array<SignatureRow, 98> rows = {{
    {"application/wasm", "wasm", is_wasm},
    {"application/x-executable", "elf", is_elf},
    {"application/vnd.microsoft.portable-executable", "exe", is_exe},
    {"application/vnd.microsoft.portable-executable", "dll", is_dll},
    {"application/java", "class", is_java_class},
    {"application/x-llvm", "bc", is_llvm_bitcode},
    {"application/x-mach-binary", "mach", is_mach_o},
    {"application/vnd.android.dex", "dex", is_dex},
    {"application/vnd.android.dey", "dey", is_dey},
    {"application/x-x509-ca-cert", "der", is_der_certificate},
    {"application/x-executable", "obj", is_coff_object},
    {"application/x-x509-ca-cert", "crt", is_pem_certificate},
    {"application/x-qemu-disk", "qcow2", is_qcow},
    {"application/epub+zip", "epub", is_epub},
    {"application/x-mobipocket-ebook", "mobi", is_mobi},
    {"image/jpeg", "jpg", is_jpeg},
    {"image/jp2", "jp2", is_jp2},
    {"image/png", "png", is_png},
    {"image/gif", "gif", is_gif},
    {"image/webp", "webp", is_webp},
    {"image/x-canon-cr2", "cr2", is_cr2},
    {"image/tiff", "tif", is_tiff},
    {"image/bmp", "bmp", is_bmp},
    {"image/vnd.ms-photo", "jxr", is_jxr},
    {"image/vnd.adobe.photoshop", "psd", is_psd},
    {"image/vnd.microsoft.icon", "ico", is_ico},
    {"image/heif", "heif", is_heif},
    {"image/avif", "avif", is_avif},
    {"image/jxl", "jxl", is_jxl},
    {"image/openraster", "ora", is_openraster},
    {"image/vnd.djvu", "djvu", is_djvu},
    {"image/vnd.dwg", "dwg", is_dwg},
    {"video/mp4", "mp4", is_mp4},
    {"video/x-m4v", "m4v", is_m4v},
    {"video/x-matroska", "mkv", is_matroska},
    {"video/webm", "webm", is_webm},
    {"video/quicktime", "mov", is_quicktime},
    {"video/x-msvideo", "avi", is_avi},
    {"video/x-ms-wmv", "wmv", is_wmv},
    {"video/mpeg", "mpg", is_mpeg},
    {"video/x-flv", "flv", is_flv},
    {"audio/midi", "mid", is_midi},
    {"audio/mpeg", "mp3", is_mp3},
    {"audio/m4a", "m4a", is_m4a},
    {"audio/opus", "opus", is_opus},
    {"audio/ogg", "ogg", is_ogg},
    {"audio/x-flac", "flac", is_flac},
    {"audio/x-wav", "wav", is_wav},
    {"audio/amr", "amr", is_amr},
    {"audio/aac", "aac", is_aac},
    {"audio/x-aiff", "aiff", is_aiff},
    {"audio/x-dsf", "dsf", is_dsf},
    {"audio/x-ape", "ape", is_ape},
    {"application/font-woff", "woff", is_woff},
    {"application/font-woff", "woff2", is_woff2},
    {"application/font-sfnt", "ttf", is_ttf},
    {"application/font-sfnt", "otf", is_otf},
    {"application/msword", "doc", is_doc},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx", is_docx},
    {"application/vnd.ms-excel", "xls", is_xls},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx", is_xlsx},
    {"application/vnd.ms-powerpoint", "ppt", is_ppt},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx", is_pptx},
    {"application/vnd.oasis.opendocument.text", "odt", is_odt},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods", is_ods},
    {"application/vnd.oasis.opendocument.presentation", "odp", is_odp},
    {"application/epub+zip", "epub", is_epub},
    {"application/zip", "zip", is_zip},
    {"application/x-tar", "tar", is_tar},
    {"application/x-par2", "par2", is_par2},
    {"application/vnd.rar", "rar", is_rar},
    {"application/gzip", "gz", is_gzip},
    {"application/x-bzip2", "bz2", is_bzip2},
    {"application/vnd.bzip3", "bz3", is_bzip3},
    {"application/x-7z-compressed", "7z", is_7z},
    {"application/x-xz", "xz", is_xz},
    {"application/pdf", "pdf", is_pdf},
    {"application/x-shockwave-flash", "swf", is_swf},
    {"application/rtf", "rtf", is_rtf},
    {"application/octet-stream", "eot", is_eot},
    {"application/postscript", "ps", is_postscript},
    {"application/vnd.sqlite3", "sqlite", is_sqlite},
    {"application/x-nintendo-nes-rom", "nes", is_nes},
    {"application/x-google-chrome-extension", "crx", is_crx},
    {"application/vnd.ms-cab-compressed", "cab", is_cab},
    {"application/vnd.debian.binary-package", "deb", is_deb},
    {"application/x-unix-archive", "ar", is_ar},
    {"application/x-compress", "Z", is_unix_compress},
    {"application/x-lzip", "lz", is_lzip},
    {"application/x-rpm", "rpm", is_rpm},
    {"application/dicom", "dcm", is_dicom},
    {"application/zstd", "zst", is_zstd},
    {"application/x-lz4", "lz4", is_lz4},
    {"application/x-ole-storage", "msi", is_ole},
    {"application/x-cpio", "cpio", is_cpio},
    {"text/html", "html", sniffs_as_html},
    {"text/xml", "xml", is_xml},
    {"text/x-shellscript", "sh", is_shellscript},
}};

std::string_view type_for_extension(std::string_view extension) {
  struct Row {
    std::string_view extension, type;
  };
  // The comparison is exact, so "CSS" is not found and gets the default. Textual formats such as
  // CSS, JavaScript and JSON have no signature row, so this table is what types them.
  static constexpr Row table[] = {
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const Row& row : table)
    if (row.extension == extension) return row.type;
  return "text/html";
}

}  // namespace

std::span<const SignatureRow> signature_table() { return rows; }

bool sniffs_as_html(std::span<const std::uint8_t> content) {
  static constexpr std::string_view patterns[] = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  std::size_t start = 0;
  // Skips tab, line feed, form feed, carriage return and space. On content of white space alone,
  // rest is empty and no pattern fits.
  while (start < content.size() && (content[start] == 0x09 || content[start] == 0x0A || content[start] == 0x0C ||
                                    content[start] == 0x0D || content[start] == 0x20))
    ++start;
  const auto rest = content.subspan(start);
  for (std::string_view pattern : patterns) {
    if (rest.size() <= pattern.size()) continue;  // the terminating byte must be there too
    bool equal = true;
    for (std::size_t i = 0; i < pattern.size() && equal; ++i) {
      std::uint8_t c = rest[i];
      if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
      equal = c == static_cast<std::uint8_t>(pattern[i]);
    }
    // The byte after the tag must be a space or ">". So "<p>hi" matches "<P", while "<pre>" has
    // "r" there and fails; likewise "<body>" is not taken for "<B".
    const std::uint8_t terminator = rest[pattern.size()];
    if (equal && (terminator == 0x20 || terminator == 0x3E)) return true;
  }
  return false;
}

std::string_view mime_type_for(std::span<const std::uint8_t> content, std::string_view path) {
  // An SVG that opens with "<?xml" would match the XML row and be sent as text/xml, so the
  // signatures are bypassed for that suffix. The check is case-sensitive.
  if (!path.ends_with(".svg")) {
    for (const SignatureRow& row : rows)
      if (row.matches(content) && row.content_type != "text/plain") return row.content_type;
  }
  const std::size_t dot = path.rfind('.');
  // Without a dot the whole path is looked up: "about" gives text/html. With "app.min.js" the last
  // dot counts and "js" is looked up.
  return type_for_extension(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

}  // namespace nuvro
