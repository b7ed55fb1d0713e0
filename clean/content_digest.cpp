#include "content_digest.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace lorvane {
namespace {

constexpr std::size_t kChunk = 1 << 16;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

}  // namespace

std::optional<ContentDigest> digestOf(int fd) {
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    ContentDigest digest;
    auto buffer = std::make_unique<unsigned char[]>(kChunk);
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.get(), kChunk, static_cast<off_t>(digest.size));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(got)) != 1) return std::nullopt;
        digest.size += static_cast<std::uint64_t>(got);
    }
    if (EVP_DigestFinal_ex(context.get(), digest.sha256.data(), nullptr) != 1) return std::nullopt;
    return digest;
}

std::optional<ContentDigest> digestOfFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto digest = digestOf(fd);
    ::close(fd);
    return digest;
}

std::array<std::uint8_t, 32> sha256Of(const std::string& bytes) {
    std::array<std::uint8_t, 32> digest{};
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    return digest;
}

}  // namespace lorvane
