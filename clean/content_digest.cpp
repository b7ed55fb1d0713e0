/*
 * Hashes with OpenSSL's EVP interface, an open file in steps of at most 64 KiB or a string in one
 * call. Both use the same algorithm object, fetched on first use.
 */
#include "content_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

namespace lorvane {
namespace {

constexpr std::size_t kChunk = 1 << 16;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Fetched once: looking the algorithm up on every use costs more than hashing a small file.
const EVP_MD* sha256() {
    static const EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

}  // namespace

std::optional<ContentDigest> digestOf(int fd, std::optional<std::uint64_t> size) {
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || !sha256() || EVP_DigestInit_ex(context.get(), sha256(), nullptr) != 1) return std::nullopt;
    ContentDigest digest;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);  // not cleared: only read into
    while (!size || digest.size < *size) {
        const std::size_t wanted = size ? std::min<std::uint64_t>(kChunk, *size - digest.size) : kChunk;
        // The count of bytes hashed so far is also the read position, so after a short read the
        // next one takes up right behind it. A size of 70000 is read as 65536 bytes and then 4464.
        const ssize_t got = ::pread(fd, buffer.get(), wanted, static_cast<off_t>(digest.size));
        if (got < 0 && errno == EINTR) continue;
        // End of file is a failure only when a size was given, since fewer bytes than asked for
        // are there; without a size it ends the loop.
        if (got < 0 || (got == 0 && size)) return std::nullopt;
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(got)) != 1) return std::nullopt;
        digest.size += static_cast<std::uint64_t>(got);
    }
    if (EVP_DigestFinal_ex(context.get(), digest.sha256.data(), nullptr) != 1) return std::nullopt;
    return digest;
}

std::array<std::uint8_t, 32> sha256Of(const std::string& bytes) {
    std::array<std::uint8_t, 32> digest{};
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, sha256(), nullptr);
    return digest;
}

}  // namespace lorvane
