#include "platform/windows/secrets_dpapi.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <wincrypt.h>

namespace tarnwick::windows {
namespace {

std::string bytes_of(const std::string& base64) {
  DWORD length = 0;
  CryptStringToBinaryA(base64.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &length, nullptr, nullptr);
  std::string bytes(length, '\0');
  CryptStringToBinaryA(base64.c_str(), 0, CRYPT_STRING_BASE64,
                       reinterpret_cast<BYTE*>(bytes.data()), &length, nullptr, nullptr);
  return bytes;
}

std::string base64_of(const std::string& bytes) {
  DWORD length = 0;
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), kFlags, nullptr, &length);
  std::string text(length, '\0');
  CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), kFlags, text.data(), &length);
  text.resize(length);
  return text;
}

TEST(DpapiProtectionTest, KeysRoundTripAndAreNotStoredInTheClear) {
  DpapiProtection protection;
  for (const std::string key : {"sk-proj-0123456789abcdef", "", "ключ-🔑"}) {
    SCOPED_TRACE(key);
    const Result<std::string> stored = protection.protect(key);
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_TRUE(stored.value().starts_with(DpapiProtection::kPrefix));
    if (!key.empty()) {
      EXPECT_EQ(stored.value().find(key), std::string::npos);
    }
    // The blob holds the key itself: releasing it forgets nothing.
    EXPECT_TRUE(protection.release(std::vector<std::string>{stored.value()}).ok());
    const Result<std::string> back = protection.unprotect(stored.value());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), key);
  }
}

TEST(DpapiProtectionTest, ABlobThatDoesNotUnprotectIsAnErrorNeverAKey) {
  DpapiProtection protection;
  const std::string stored = protection.protect("sk-secret").value();
  std::string blob = bytes_of(stored.substr(DpapiProtection::kPrefix.size()));
  ASSERT_GT(blob.size(), 32u);
  blob[blob.size() - 20] = static_cast<char>(blob[blob.size() - 20] ^ 0x5A);
  const Result<std::string> tampered =
      protection.unprotect(std::string(DpapiProtection::kPrefix) + base64_of(blob));
  ASSERT_FALSE(tampered.ok());
  EXPECT_TRUE(tampered.error().starts_with("the stored key cannot be unprotected: "))
      << tampered.error();

  const std::vector<std::pair<std::string, std::string>> not_ours = {
      {"sk-secret", "the stored key is not a protected key"},
      {"dpapi:***", "the stored key is not a protected key"},
      {"secret-service:abc", "the stored key is not a protected key"},
  };
  for (const auto& [text, error] : not_ours) {
    SCOPED_TRACE(text);
    const Result<std::string> read = protection.unprotect(text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), error);
  }
}

TEST(DpapiProtectionTest, OnlyTheProgramsOwnEntropyOpensTheBlob) {
  DpapiProtection protection;
  const std::string stored = protection.protect("sk-secret").value();
  std::string blob = bytes_of(stored.substr(DpapiProtection::kPrefix.size()));
  DATA_BLOB input{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(blob.data())};
  DATA_BLOB output{};
  // The current user alone, without the program's entropy, does not open it.
  EXPECT_FALSE(CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr,
                                  CRYPTPROTECT_UI_FORBIDDEN, &output));
  if (output.pbData != nullptr)
    LocalFree(output.pbData);
}

}  // namespace
}  // namespace tarnwick::windows
