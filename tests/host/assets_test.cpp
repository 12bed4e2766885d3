#include <gtest/gtest.h>
#ifndef _WIN32
#include <brotli/encode.h>
#endif

#include <deque>

#include "host/app_config.h"
#include "host/assets.h"

namespace tarnwick::host {
namespace {

// One file as the packer stores it for this platform: compressed with Brotli, or plain on
// Windows.
std::string packed(std::string_view content) {
#ifdef _WIN32
  return std::string(content);
#else
  std::string compressed(BrotliEncoderMaxCompressedSize(content.size()), '\0');
  std::size_t size = compressed.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                    BROTLI_MODE_GENERIC, content.size(),
                                    reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(compressed.data())));
  compressed.resize(size);
  return compressed;
#endif
}

// A bundle built the way the packer builds one.
class Bundle {
 public:
  void add(std::string_view path, std::string_view content) {
    const std::string& compressed = storage_.emplace_back(packed(content));
    assets_.push_back({path, reinterpret_cast<const unsigned char*>(compressed.data()),
                       compressed.size(), content.size()});
  }
  std::span<const PackedAsset> assets() const { return assets_; }

 private:
  std::deque<std::string> storage_;  // stable addresses for the entries
  std::vector<PackedAsset> assets_;
};

constexpr std::string_view kPage = "<!doctype html><title>Auto Translate</title>";

class AssetServerTest : public ::testing::Test {
 protected:
  AssetServerTest() {
    bundle.add("/index.html", kPage);
    bundle.add("/assets/index-abc.js", std::string(20000, 'x') + "console.log(1)");
    bundle.add("/assets/index-abc.css", "body{}");
    bundle.add("/assets/empty.txt", "");
  }
  AssetResponse get(std::string_view target) {
    return serve_asset(bundle.assets(), target, content_security_policy());
  }
  Bundle bundle;
};

TEST_F(AssetServerTest, ServesEachFileUnpackedWithItsTypeAndThePolicy) {
  struct Case {
    const char* target;
    std::string body;
    const char* type;
  };
  const std::vector<Case> cases = {
      {"/index.html", std::string(kPage), "text/html; charset=utf-8"},
      {"/", std::string(kPage), "text/html; charset=utf-8"},
      {"", std::string(kPage), "text/html; charset=utf-8"},
      {"/index.html#/popup", std::string(kPage), "text/html; charset=utf-8"},
      {"/?x=1", std::string(kPage), "text/html; charset=utf-8"},
      {"/assets/index-abc.js", std::string(20000, 'x') + "console.log(1)",
       "text/javascript; charset=utf-8"},
      {"assets/index-abc.css", "body{}", "text/css; charset=utf-8"},
      {"/assets/empty.txt", "", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const AssetResponse response = get(c.target);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.header("content-type"), c.type);
    EXPECT_EQ(response.header("Content-Security-Policy"), content_security_policy());
  }
}

TEST_F(AssetServerTest, PathsOutsideTheBundleAreNotFoundAndStillCarryThePolicy) {
  for (const char* target : {"/missing.js", "/../index.html", "/INDEX.HTML", "/assets/",
                             "/index.html/", "//index.html"}) {
    SCOPED_TRACE(target);
    const AssetResponse response = get(target);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.header("Content-Security-Policy"), content_security_policy());
  }
}

TEST_F(AssetServerTest, ACorruptEntryIsAServerErrorNotAPartialPage) {
  const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37};
  const PackedAsset broken[] = {{"/index.html", garbage, sizeof garbage, 10}};
  const AssetResponse response = serve_asset(broken, "/", content_security_policy());
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, "stored asset /index.html cannot be unpacked");

  // A size that does not match what the data unpacks to is as corrupt.
  PackedAsset wrong_size = bundle.assets().front();
  wrong_size.original_size += 1;
  EXPECT_FALSE(unpack(wrong_size).ok());
  wrong_size.original_size -= 2;
  EXPECT_FALSE(unpack(wrong_size).ok());
}

// A web view hands over whole addresses: only the program's own origin reads the bundle.
TEST_F(AssetServerTest, WholeAddressesAreServedOnlyUnderTheOwnOrigin) {
  struct Case {
    const char* address;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"https://tarnwick.localhost/index.html", 200, std::string(kPage)},
      {"https://tarnwick.localhost", 200, std::string(kPage)},
      {"https://tarnwick.localhost/", 200, std::string(kPage)},
      {"HTTPS://Tarnwick.LocalHost/assets/index-abc.css?v=2#x", 200, "body{}"},
      {"https://tarnwick.localhost/index.html#/popup", 200, std::string(kPage)},
      {"https://tarnwick.localhost/missing.js", 404, "not found: /missing.js"},
      // Other origins, however close, and addresses without one.
      {"http://tarnwick.localhost/index.html", 404,
       "not found: http://tarnwick.localhost/index.html"},
      {"https://tarnwick.localhost:8443/index.html", 404,
       "not found: https://tarnwick.localhost:8443/index.html"},
      {"https://tarnwick.localhost.example.com/index.html", 404,
       "not found: https://tarnwick.localhost.example.com/index.html"},
      {"https://evil.example/https://tarnwick.localhost/index.html", 404,
       "not found: https://evil.example/https://tarnwick.localhost/index.html"},
      {"/index.html", 404, "not found: /index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const AssetResponse response =
        serve_address(bundle.assets(), kWindowsAssetOrigin, c.address, content_security_policy());
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.header("Content-Security-Policy"), content_security_policy());
  }
}

TEST_F(AssetServerTest, HeadersAndReasonAreWrittenAsHttpWritesThem) {
  const AssetResponse found = get("/assets/index-abc.css");
  EXPECT_EQ(found.header_lines(),
            "Content-Type: text/css; charset=utf-8\r\n"
            "Content-Security-Policy: " +
                content_security_policy());
  EXPECT_EQ(reason_phrase(found.status), "OK");
  EXPECT_EQ(reason_phrase(get("/missing").status), "Not Found");
  const unsigned char garbage[] = {0xff};
  const PackedAsset broken[] = {{"/index.html", garbage, sizeof garbage, 10}};
  EXPECT_EQ(reason_phrase(serve_asset(broken, "/", "").status), "Internal Server Error");
  EXPECT_EQ(AssetResponse{}.header_lines(), "");
}

TEST(AssetTypeTest, TypesFollowTheExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a.svg", "image/svg+xml"},
      {"/a.PNG", "image/png"},
      {"/a.woff2", "font/woff2"},
      {"/a.json", "application/json"},
      {"/a.mjs", "text/javascript; charset=utf-8"},
      {"/a", "application/octet-stream"},
      {"/a.html.bak", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(mime_type(path), type);
  }
}

}  // namespace
}  // namespace tarnwick::host
