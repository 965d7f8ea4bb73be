/*
 * Checks how a content type is chosen from a file's bytes and path. The bytes are compared with an
 * ordered signature table and with an HTML rule; when neither matches, the path's extension
 * decides, and `.svg` paths skip the look at the bytes. Small builders make just enough of a
 * header for one signature to match, while the `RealFiles` fixture runs command line tools and
 * sniffs what they wrote. Row order matters throughout, because several formats share their first
 * bytes with a more general one.
 */
#include "content/mime_type.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "support/test_assets.hpp"

namespace nuvro {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

// Turns the values into bytes and fills up with zeros to `pad_to`. Longer content is never cut, so
// a marker placed at a fixed offset needs a header no longer than that offset.
Bytes bytes(std::initializer_list<int> values, std::size_t pad_to = 0) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  if (out.size() < pad_to) out.resize(pad_to, 0);
  return out;
}
// Takes a view so that content with NUL bytes survives, but the caller must then write the literal
// with `sv`: a plain literal would end at its first NUL, and "RIFF\x10\0\0\0WEBP" would arrive as
// five bytes.
Bytes text(std::string_view s, std::size_t pad_to = 0) {
  Bytes out(s.begin(), s.end());
  if (out.size() < pad_to) out.resize(pad_to, 0);
  return out;
}
// Zeros up to `offset`, then the signature, for formats whose mark is not at the start, such as
// `DICM` at 128.
Bytes at_offset(std::size_t offset, std::string_view s) {
  Bytes out(offset, 0);
  out.insert(out.end(), s.begin(), s.end());
  return out;
}
// Builds an ISO media `ftyp` box: size, box name, major brand, a four-byte version and the
// compatible brands. The fixed parts take 16 bytes, so "heic" with "mif1heic" gives a size of 24.
// The size is written into a single byte, which limits `compatible` to 239 characters.
Bytes ftyp(std::string_view major, std::string_view compatible = "") {
  Bytes out = bytes({0, 0, 0, static_cast<int>(16 + compatible.size())});
  // The explicit length 4 is needed: without it the view of the zero bytes would be empty and the
  // compatible brands would start four bytes too early.
  for (std::string_view part : {std::string_view("ftyp"), major, std::string_view("\0\0\0\0", 4), compatible})
    out.insert(out.end(), part.begin(), part.end());
  return out;
}
// An OLE file header padded to 512 bytes, with `sector` right behind it, where the first sector
// starts. The signature is the same for the Office formats, so these bytes tell them apart. The
// final size is 600, which leaves room for 88 bytes of marker.
Bytes ole_with(std::initializer_list<int> sector) {
  Bytes out = bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, 512);
  for (int v : sector) out.push_back(static_cast<std::uint8_t>(v));
  out.resize(600, 0);
  return out;
}
// A ZIP local file header is 30 bytes long, so the entry name starts at 30 and, being 8
// characters, puts the content at 38. The other header fields, lengths included, stay zero.
Bytes zip_mimetype(std::string_view mimetype) {
  Bytes out = bytes({'P', 'K', 3, 4}, 30);
  for (std::string_view part : {std::string_view("mimetype"), mimetype})
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The positions are part of the contract, since an earlier row wins over a later one. A row added
// or moved on purpose means adjusting the counts and indexes here.
TEST(SignatureTable, HasTheRowsInOrder) {
  const auto rows = signature_table();
  ASSERT_EQ(rows.size(), 98u);
  EXPECT_EQ(rows.front().content_type, "application/wasm");
  EXPECT_EQ(rows[2].content_type, "application/vnd.microsoft.portable-executable");
  EXPECT_EQ(rows[3].content_type, "application/vnd.microsoft.portable-executable");
  EXPECT_EQ(rows[95].content_type, "text/html");
  EXPECT_EQ(rows[96].content_type, "text/xml");
  EXPECT_EQ(rows.back().content_type, "text/x-shellscript");
  std::set<std::string_view> types;
  for (const auto& row : rows) types.insert(row.content_type);
  EXPECT_EQ(types.size(), 92u);  // six types have two rows
}

// Hand-made headers for formats without a tool here, and where the row order decides.
TEST(MimeTypeFor, SignaturesAndTheirOrder) {
  struct Case {
    std::string name;
    Bytes content;
    std::string type;
  };
  // A minimal PE file. The byte at 0x3C gives the offset of the `PE\0\0` signature, here 0x40,
  // directly behind the DOS header.
  Bytes dll = bytes({'M', 'Z'}, 0x40);
  dll[0x3C] = 0x40;
  for (int v : {int{'P'}, int{'E'}, 0, 0}) dll.push_back(static_cast<std::uint8_t>(v));
  dll.resize(0x40 + 24, 0);
  // The characteristics field lies 22 bytes past the start of the signature: 4 for the signature
  // itself and 18 into the COFF header. It is little-endian, so 0x2000 is stored as 0x00, 0x20.
  dll[0x40 + 22] = 0x00;
  dll[0x40 + 23] = 0x20;  // IMAGE_FILE_DLL
  // Rows with "before" in their name would also fit the later, more general row. The Java class
  // and the universal Mach-O file share CA FE BA BE, and the number after it decides: 61 gives
  // Java, 2 gives Mach-O. For `ftyp` files a compatible brand can matter as well: major brand
  // `mif1` with `avif` among the others is AVIF.
  const std::vector<Case> cases = {
      {"wasm", bytes({0, 'a', 's', 'm', 1, 0, 0, 0}), "application/wasm"},
      {"exe", text("MZ", 0x40), "application/vnd.microsoft.portable-executable"},
      {"dll", dll, "application/vnd.microsoft.portable-executable"},
      {"java class", bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 61}), "application/java"},
      {"mach-o universal", bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 2}), "application/x-mach-binary"},
      {"mach-o 64", bytes({0xCF, 0xFA, 0xED, 0xFE, 7, 0, 0, 1}), "application/x-mach-binary"},
      {"dex", text("dex\n035\0"sv, 16), "application/vnd.android.dex"},
      {"pem", text("-----BEGIN CERTIFICATE-----\nMII"), "application/x-x509-ca-cert"},
      {"epub before zip", zip_mimetype("application/epub+zip"), "application/epub+zip"},
      {"mobi", at_offset(60, "BOOKMOBI"), "application/x-mobipocket-ebook"},
      {"cr2 before tiff", bytes({'I', 'I', 0x2A, 0, 0x10, 0, 0, 0, 'C', 'R', 2, 0}), "image/x-canon-cr2"},
      {"tiff", bytes({'M', 'M', 0, 0x2A, 0, 0, 0, 8}), "image/tiff"},
      {"webp", text("RIFF\x10\0\0\0WEBPVP8 "sv), "image/webp"},
      {"heif", ftyp("heic", "mif1heic"), "image/heif"},
      {"mif1 with avif brand is avif", ftyp("mif1", "avifmiaf"), "image/avif"},
      {"avif", ftyp("avif", "avifmif1"), "image/avif"},
      {"mp4", ftyp("isom", "isomiso2"), "video/mp4"},
      {"m4a", ftyp("M4A ", "M4A mp42"), "audio/m4a"},
      {"quicktime", ftyp("qt  "), "video/quicktime"},
      {"webm", bytes({0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x82, 0x84, 'w', 'e', 'b', 'm'}), "video/webm"},
      {"matroska", bytes({0x1A, 0x45, 0xDF, 0xA3, 0x42, 0x82, 0x88, 'm', 'a', 't', 'r', 'o', 's', 'k', 'a'}),
       "video/x-matroska"},
      {"opus before ogg",
       [] {
         // `OpusHead` must land at offset 28, behind a page header with one segment; the plain Ogg
         // row has the same first four bytes without it.
         Bytes b = text("OggS", 28);
         auto h = text("OpusHead");
         b.insert(b.end(), h.begin(), h.end());
         return b;
       }(),
       "audio/opus"},
      {"ogg", text("OggS\0\x02"sv, 28), "audio/ogg"},
      {"wav", text("RIFF\x24\0\0\0WAVEfmt "sv), "audio/x-wav"},
      {"avi", text("RIFF\x24\0\0\0AVI LIST"sv), "video/x-msvideo"},
      {"mp3 with id3", text("ID3\x04\0"sv), "audio/mpeg"},
      {"flac", text("fLaC\0\0\0\x22"sv), "audio/x-flac"},
      {"woff", text("wOFF\0\x01\0\0"sv), "application/font-woff"},
      {"doc", ole_with({0xEC, 0xA5, 0xC1, 0x00}), "application/msword"},
      {"xls", ole_with({0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x05, 0x00}), "application/vnd.ms-excel"},
      {"ppt", ole_with({0xA0, 0x46, 0x1D, 0xF0}), "application/vnd.ms-powerpoint"},
      {"other OLE file", ole_with({1, 2, 3, 4}), "application/x-ole-storage"},
      {"odt", zip_mimetype("application/vnd.oasis.opendocument.text"), "application/vnd.oasis.opendocument.text"},
      {"openraster", zip_mimetype("image/openraster"), "image/openraster"},
      {"rar", bytes({'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00}), "application/vnd.rar"},
      {"7z", bytes({'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4}), "application/x-7z-compressed"},
      {"rtf", text("{\\rtf1\\ansi"), "application/rtf"},
      {"eot",
       [] {
         // The letters `LP` belong at offset 34, hence the padding to exactly 34 bytes before they
         // are appended.
         Bytes b = bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x02, 0x00}, 34);
         b.push_back('L');
         b.push_back('P');
         return b;
       }(),
       "application/octet-stream"},
      {"postscript", text("%!PS-Adobe-3.0"), "application/postscript"},
      {"unix compress", bytes({0x1F, 0x9D, 0x90}), "application/x-compress"},
      {"dicom", at_offset(128, "DICM"), "application/dicom"},
      {"zstd skippable frame", bytes({0x50, 0x2A, 0x4D, 0x18}), "application/zstd"},
      {"xml", text("<?xml version=\"1.0\"?><a/>"), "text/xml"},
      {"shell script", text("#!/bin/sh\necho"), "text/x-shellscript"},
  };
  // The path has no extension, and such a path falls back to `text/html`. No row expects that
  // type, so a signature that fails to match cannot pass unnoticed.
  for (const Case& c : cases) EXPECT_EQ(mime_type_for(c.content, "file"), c.type) << c.name;
}

// A tag counts, in either case, only when a space or `>` follows it: `<html` ends too early,
// `<htmlx>` goes on, and in `<bR/>` a slash follows. The same holds for comments, so `<!-->`
// matches and `<!--x` does not. Leading tab, newline, form feed, return and space are skipped; a
// vertical tab is not.
TEST(MimeTypeFor, HtmlFollowsTheWhatwgRule) {
  struct Case {
    std::string content;
    bool html;
  };
  const std::vector<Case> cases = {
      {"<!DOCTYPE HTML>", true},
      {"<!doctype html>", true},
      {" \t\r\n\x0C<html>", true},
      {"<HtMl lang=en>", true},
      {"<head>", true},
      {"<script>", true},
      {"<iframe ", true},
      {"<h1>", true},
      {"<div>", true},
      {"<font>", true},
      {"<table>", true},
      {"<a href=x>", true},
      {"<style>", true},
      {"<title>", true},
      {"<b>", true},
      {"<body>", true},
      {"<br>", true},
      {"<p>", true},
      {"<!-- x -->", true},
      {"<!-->", true},
      {"<html", false},
      {"<htmlx>", false},
      {"<pre>", false},
      {"<!--x", false},
      {"\x0B<html>", false},
      {"x<html>", false},
      {"<!DOCTYPE HTML5>", false},
      {"", false},
      {"<h2>", false},
      {"<bR/>", false},
  };
  for (const Case& c : cases) {
    const Bytes content(c.content.begin(), c.content.end());
    EXPECT_EQ(sniffs_as_html(content), c.html) << '"' << c.content << '"';
  }
}

TEST(MimeTypeFor, ExtensionTableWhenNoSignatureMatches) {
  // Matches neither a signature nor the HTML rule, so the path alone decides.
  const Bytes plain = text("just some text");
  struct Case {
    std::string path, type;
  };
  // Extensions are compared with their case, so `a.JS` is unknown, and an unknown or absent
  // extension gives `text/html`.
  const std::vector<Case> cases = {
      {"a.bin", "application/octet-stream"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.JS", "text/html"},
      {"a.png", "text/html"},
      {"noextension", "text/html"},
      {"", "text/html"},
      {"dir.v2/file", "text/html"},
  };
  for (const Case& c : cases) EXPECT_EQ(mime_type_for(plain, c.path), c.type) << c.path;
  // An HTML page is HTML whatever the extension, except for .svg paths, which skip sniffing.
  const Bytes page = text("<!doctype html><title>x</title>");
  EXPECT_EQ(mime_type_for(page, "app.js"), "text/html");
  EXPECT_EQ(mime_type_for(page, "image.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for(text("\x89PNG\r\n\x1A\n"sv), "x.svg"), "image/svg+xml");
}

// Files made by real tools during the test (tools/install-packages installs them).
class RealFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("nuvro-sniff-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "docx" / "word");
    // Each stream is a temporary that closes at the end of its statement, so the content is on
    // disk before a tool reads it.
    std::ofstream(dir_ / "plain.txt") << "plain text content for the archives\n";
    std::ofstream(dir_ / "docx" / "[Content_Types].xml") << "<?xml version=\"1.0\"?><Types/>";
    std::ofstream(dir_ / "docx" / "word" / "document.xml") << "<?xml version=\"1.0\"?><document/>";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `command` in the test folder; the made file's bytes, or nothing when the tool failed.
  std::optional<Bytes> make(const std::string& command, const std::string& file) {
    // The parentheses run the command in a subshell, so the outer redirection silences its
    // messages while a `> a.png` inside still writes the file.
    const std::string line = "cd '" + dir_.string() + "' && (" + command + ") >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0) return std::nullopt;
    std::ifstream in(dir_ / file, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

TEST_F(RealFiles, SniffAsTheirFormat) {
  struct Case {
    std::string command, file, type;
  };
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // The Word file lists `[Content_Types].xml` first so that it becomes the first ZIP entry; the
  // quotes stop the shell from reading the brackets as a pattern. The last row copies an HTML page
  // to a `.js` name, and the content must win over the extension.
  const std::vector<Case> cases = {
      {"ppmmake red 4 4 | pnmtopng > a.png", "a.png", "image/png"},
      {"ppmmake red 4 4 | pnmtojpeg > a.jpg", "a.jpg", "image/jpeg"},
      {"ppmmake red 4 4 | ppmquant 2 | pamtogif > a.gif", "a.gif", "image/gif"},
      {"ppmmake red 4 4 | ppmtobmp > a.bmp", "a.bmp", "image/bmp"},
      {"ppmmake red 4 4 | pnmtotiff > a.tif", "a.tif", "image/tiff"},
      {"gzip -c plain.txt > a.gz", "a.gz", "application/gzip"},
      {"bzip2 -c plain.txt > a.bz2", "a.bz2", "application/x-bzip2"},
      {"xz -c plain.txt > a.xz", "a.xz", "application/x-xz"},
      {"zstd -q -c plain.txt > a.zst", "a.zst", "application/zstd"},
      {"lz4 -q -c plain.txt > a.lz4", "a.lz4", "application/x-lz4"},
      {"zip -q a.zip plain.txt", "a.zip", "application/zip"},
      {"cd docx && zip -q -r ../a.docx '[Content_Types].xml' word", "a.docx",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"tar cf a.tar plain.txt", "a.tar", "application/x-tar"},
      {"echo plain.txt | cpio -o -H newc > a.cpio", "a.cpio", "application/x-cpio"},
      {"ar rc a.a plain.txt", "a.a", "application/x-unix-archive"},
      {"mkdir -p pkg/DEBIAN && printf 'Package: t\\nVersion: 1\\nArchitecture: all\\nMaintainer: t <t@t>\\n"
       "Description: t\\n' > pkg/DEBIAN/control && dpkg-deb -b pkg a.deb",
       "a.deb", "application/vnd.debian.binary-package"},
      {"sqlite3 a.db 'create table t(x)'", "a.db", "application/vnd.sqlite3"},
      {"qpdf --empty a.pdf", "a.pdf", "application/pdf"},
      {"cp " + dejavu + " a.ttf", "a.ttf", "application/font-sfnt"},
      {"cp " + dejavu + " f.ttf && woff2_compress f.ttf", "f.woff2", "application/font-woff"},
      {"cp /bin/true a.elf", "a.elf", "application/x-executable"},
      {"cp '" NUVRO_SOURCE_DIR "/dist/index.html' a.js", "a.js", "text/html"},
  };
  for (const Case& c : cases) {
    auto content = make(c.command, c.file);
    // A tool that is missing or fails ends the test as a failure, not as a skip.
    ASSERT_TRUE(content) << "could not make " << c.file << " with: " << c.command;
    EXPECT_EQ(mime_type_for(*content, c.file), c.type) << c.file;
  }
}

}  // namespace
}  // namespace nuvro
