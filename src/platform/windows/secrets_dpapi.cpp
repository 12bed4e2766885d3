#include "platform/windows/secrets_dpapi.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstring>

#include "platform/windows/win32_text.h"

namespace tarnwick::windows {

namespace {

// Mixed into every blob; a change here makes every stored key unreadable.
constexpr char kEntropy[] = "Tarnwick API key protection, version 1";

DATA_BLOB blob_of(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

DATA_BLOB entropy() {
  return blob_of(std::string_view(kEntropy, sizeof kEntropy - 1));
}

// Takes the system's output blob and frees it.
std::string take(DATA_BLOB& blob) {
  std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  SecureZeroMemory(blob.pbData, blob.cbData);
  LocalFree(blob.pbData);
  return bytes;
}

constexpr DWORD kBase64 = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

std::string to_base64(const std::string& bytes) {
  DWORD length = 0;
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  const auto size = static_cast<DWORD>(bytes.size());
  CryptBinaryToStringA(data, size, kBase64, nullptr, &length);
  std::string text(length, '\0');
  CryptBinaryToStringA(data, size, kBase64, text.data(), &length);
  text.resize(length);
  return text;
}

Result<std::string> from_base64(std::string_view text) {
  DWORD length = 0;
  const auto size = static_cast<DWORD>(text.size());
  if (!CryptStringToBinaryA(text.data(), size, CRYPT_STRING_BASE64, nullptr, &length, nullptr,
                            nullptr))
    return fail("the stored key is not a protected key");
  std::string bytes(length, '\0');
  CryptStringToBinaryA(text.data(), size, CRYPT_STRING_BASE64,
                       reinterpret_cast<BYTE*>(bytes.data()), &length, nullptr, nullptr);
  bytes.resize(length);
  return bytes;
}

}  // namespace

Result<std::string> DpapiProtection::protect(std::string_view secret) {
  DATA_BLOB input = blob_of(secret);
  DATA_BLOB extra = entropy();
  DATA_BLOB output{};
  if (!CryptProtectData(&input, L"Tarnwick API key", &extra, nullptr, nullptr,
                        CRYPTPROTECT_UI_FORBIDDEN, &output))
    return system_failure("the key cannot be protected, so it was not saved");
  return std::string(kPrefix) + to_base64(take(output));
}

Result<std::string> DpapiProtection::unprotect(std::string_view protected_text) {
  if (!protected_text.starts_with(kPrefix))
    return fail("the stored key is not a protected key");
  Result<std::string> blob = from_base64(protected_text.substr(kPrefix.size()));
  if (!blob)
    return blob;
  DATA_BLOB input = blob_of(blob.value());
  DATA_BLOB extra = entropy();
  DATA_BLOB output{};
  if (!CryptUnprotectData(&input, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &output))
    return system_failure("the stored key cannot be unprotected");
  return take(output);
}

Result<void> DpapiProtection::release(std::span<const std::string>) {
  return {};
}

}  // namespace tarnwick::windows
