/*
 * Checks that lookup_asset finds an asset by its exact key, decodes the whole brotli stream into a
 * buffer of the caller's own, and gives nothing when the key is unknown or the stream is damaged.
 */
#include "content/asset_table.hpp"

#include <gtest/gtest.h>

#include "support/test_assets.hpp"

namespace nuvro {
namespace {

using testing::text_of;

TEST(LookupAsset, EmbeddedStartPageByExactKeyOnly) {
  const AssetTable& table = embedded_asset_table();
  auto page = lookup_asset(table, "/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(text_of(*page), testing::expected_start_page());
  EXPECT_TRUE(text_of(*page).ends_with("\r\n"));
  // Keys are not normalized: a missing or extra slash, other letter case, the bare root and the
  // empty key all miss.
  for (std::string_view miss : {"index.html", "/Index.html", "/INDEX.HTML", "/index.html/", "/", ""})
    EXPECT_FALSE(lookup_asset(table, miss)) << miss;
}

TEST(LookupAsset, BrokenStreamsYieldNothingRatherThanPartialContent) {
  // Large enough to span several 4096-byte chunks, and poorly compressible.
  std::string big;
  for (int i = 0; big.size() < 40000; ++i) big += std::to_string(i * 7919 % 100003) + ",";
  auto whole = testing::brotli_compress(big);
  // Over 8192 compressed bytes, so the half kept for /cut.txt still fills at least one 4096-byte
  // chunk before it breaks off.
  ASSERT_GT(whole.size(), 8192u);

  testing::TestAssetTable assets;
  assets.add("/big.txt", big);
  assets.add_raw("/cut.txt", {whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)});
  assets.add_raw("/one-byte-short.txt", {whole.begin(), whole.end() - 1});
  // A complete stream with one byte after its end counts as broken too.
  auto trailing = whole;
  trailing.push_back(0);
  assets.add_raw("/trailing.txt", trailing);
  assets.add_raw("/garbage.txt", testing::bytes_of("this is not brotli at all"));
  assets.add_raw("/empty.txt", {});
  const AssetTable& table = assets.table();

  // The intact text decodes in full, so its size is not what makes the entries below fail.
  auto decoded = lookup_asset(table, "/big.txt");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(text_of(*decoded), big);
  for (std::string_view broken : {"/cut.txt", "/one-byte-short.txt", "/trailing.txt", "/garbage.txt", "/empty.txt"})
    EXPECT_FALSE(lookup_asset(table, broken)) << broken;
}

TEST(LookupAsset, EveryCallDecodesIntoItsOwnBuffer) {
  auto first = lookup_asset(embedded_asset_table(), "/index.html");
  auto second = lookup_asset(embedded_asset_table(), "/index.html");
  ASSERT_TRUE(first && second);
  (*first)[0] = 'X';
  EXPECT_EQ(text_of(*second), testing::expected_start_page());
}

}  // namespace
}  // namespace nuvro
