/*
 * Appends and checks a trailer that records how many leading bytes of a file it covers and the XOR
 * of those bytes as little-endian 32-bit words. WriteWatermark pads the file to a multiple of 4
 * bytes, or leaves an earlier trailer out of the covered part. It then sums the covered bytes with
 * CoveredChecksum, formats the fields as hexadecimal text, and hides that text in a block through
 * ScrambleText, written right after the covered bytes. Reading reverses this: ReadTrailerAt
 * unscrambles the last block, parses it and accepts it only when the recorded length ends where
 * the trailer starts, and VerifyWatermark recomputes the sum.
 */
#include "watermark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kestrel::export_tool {
namespace {

// The covered length is a multiple of 4, so blocks of any multiple of 4 give the same sum as the
// layout's 4096-byte chunks; larger blocks read a file at the speed of a plain read.
constexpr std::size_t kChecksumChunk = 1 << 20;

// Closes the descriptor it owns.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

std::uint8_t PrintableByte(TrailerRandom& random) {
    // (x & 255) % 94 + 32 gives a byte from 32 to 125.
    return static_cast<std::uint8_t>((random.Next() & 255) % 94 + 32);
}

// pread until count bytes or the end; the number of bytes read, -1 on an error before any byte.
ssize_t ReadFully(int fd, void* buffer, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd, static_cast<char*>(buffer) + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        // Bytes already read are returned as a short count, which callers treat as incomplete.
        if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool WriteFully(int fd, const void* buffer, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(fd, static_cast<const char*>(buffer) + done, count - done,
                                     offset + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        // A zero-byte write counts as a failure, so the loop always makes progress.
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The trailer of a file of the given size, when it has a valid one.
bool ReadTrailerAt(int fd, std::uint64_t fileSize, WatermarkRecord* record) {
    // The file is too short to hold a trailer.
    if (fileSize < static_cast<std::uint64_t>(kTrailerBytes)) return false;
    TrailerBlock block{};
    const off_t offset = static_cast<off_t>(fileSize - kTrailerBytes);
    if (ReadFully(fd, block.data(), block.size(), offset) != kTrailerBytes) return false;
    const std::string text = UnscrambleText(block);
    WatermarkRecord fields;
    char tail = 0;
    // Five 8-digit hexadecimal fields are required; a character after them is read but not
    // required.
    if (std::sscanf(text.c_str(), "%8X %8X %8X %8X %8X%c", &fields.tag, &fields.length, &fields.method,
                    &fields.checksum, &fields.reserved, &tail) < 5)
        return false;
    // The length field must equal the bytes before the trailer, so a file cut or extended since
    // export has no valid trailer.
    if (fields.tag != kWatermarkTag || fields.length != fileSize - kTrailerBytes) return false;
    if (record != nullptr) *record = fields;
    return true;
}

}  // namespace

TrailerRandom TrailerRandom::FromClock() {
    // Mixes the two clocks' tick counts and folds the high 32 bits into the low ones to seed the
    // generator.
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count() ^
                       std::chrono::system_clock::now().time_since_epoch().count();
    return TrailerRandom(static_cast<std::uint32_t>(ticks ^ (ticks >> 32)));
}

std::string FormatWatermarkText(const WatermarkRecord& record) {
    char text[64];
    // Five fields of 8 hexadecimal digits with four spaces between them: 44 characters.
    std::snprintf(text, sizeof text, "%08X %08X %08X %08X %08X", record.tag, record.length, record.method,
                  record.checksum, record.reserved);
    return text;
}

TrailerBlock ScrambleText(std::string_view text, TrailerRandom& random) {
    // Text beyond kTrailerMaxText characters is dropped.
    const int n = static_cast<int>(std::min<std::size_t>(text.size(), kTrailerMaxText));
    TrailerBlock block{};
    // a, the number of filler bytes before the text, is 1 to 15 whatever the random value.
    const int a = (random.Next() % (251 - 2 * n)) % 15 + 1;
    // Byte 0 stores a + n + 32. Byte 1 stores a in its low nibble and a random 2 to 5 in its high
    // nibble, so UnscrambleText can recover n. Example: the 44-character record text with a = 3
    // gives byte 0 = 79, filler in bytes 2 to 4, pairs in bytes 5 to 92 and filler up to byte 253.
    block[0] = static_cast<std::uint8_t>(a + n + 32);
    block[1] = static_cast<std::uint8_t>(((((random.Next() & 255) % 4) + 2) << 4) | a);
    int at = 2;
    for (int i = 0; i < a; ++i) block[at++] = PrintableByte(random);
    // Each character becomes a random printable key followed by the character XOR the key. The key
    // never equals the character, so the second byte of a pair is never zero.
    for (int i = 0; i < n; ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        std::uint8_t key = PrintableByte(random);
        while (key == c) key = PrintableByte(random);
        block[at++] = key;
        block[at++] = static_cast<std::uint8_t>(c ^ key);
    }
    while (at <= 253) block[at++] = PrintableByte(random);
    block[254] = 0;
    block[255] = 0;
    return block;
}

std::string UnscrambleText(const TrailerBlock& block) {
    const unsigned a = block[1] & 15u;
    // The arithmetic is unsigned: a byte 0 smaller than a + 32 wraps to a huge n, which the range
    // check below rejects.
    const unsigned n = static_cast<unsigned>(block[0]) - a - 32u;
    // A damaged header could point the pairs past the block: such a block holds no text.
    if (n > static_cast<unsigned>(kTrailerMaxText) || a + 2 + 2 * n > 254) return {};
    std::string text(n, '\0');
    // Each character is the XOR of its key byte and the byte after it, starting right after the a
    // filler bytes.
    for (unsigned i = 0; i < n; ++i) text[i] = static_cast<char>(block[a + 2 + 2 * i] ^ block[a + 3 + 2 * i]);
    return text;
}

// XORs the first length bytes as 32-bit words; complete is false when fewer bytes could be read.
std::uint32_t CoveredChecksum(int fd, std::uint64_t length, bool* complete) {
    std::uint64_t lanes = 0;  // two words at a time; folded at the end
    std::uint32_t tail = 0;
    std::uint64_t offset = 0;
    std::vector<unsigned char> buffer(kChecksumChunk);
    bool whole = true;
    while (offset < length) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChecksumChunk, length - offset));
        const ssize_t got = ReadFully(fd, buffer.data(), want, static_cast<off_t>(offset));
        // A short read is cut down to whole words before summing.
        const std::size_t bytes = got > 0 ? static_cast<std::size_t>(got) / 4 * 4 : 0;
        std::size_t i = 0;
        // Eight bytes at a time: the two halves of lanes each collect the XOR of a share of the
        // words. Folding them with tail at the end gives the same result as XORing word by word.
        for (; i + 8 <= bytes; i += 8) {
            std::uint64_t pair;
            std::memcpy(&pair, buffer.data() + i, 8);
            lanes ^= pair;
        }
        for (; i < bytes; i += 4) {
            std::uint32_t word;
            std::memcpy(&word, buffer.data() + i, 4);
            tail ^= word;
        }
        // A short read ends the sum; the words read so far are still included, but complete
        // reports the shortfall.
        if (got != static_cast<ssize_t>(want)) {
            whole = false;
            break;
        }
        offset += want;
    }
    if (complete != nullptr) *complete = whole;
    // Little-endian words: the machine's order (x86-64, arm64) is the layout's.
    static_assert(std::endian::native == std::endian::little);
    return static_cast<std::uint32_t>(lanes) ^ static_cast<std::uint32_t>(lanes >> 32) ^ tail;
}

int ReadWatermark(int fd, WatermarkRecord* record) {
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    struct stat info {};
    bool valid =
        ::fstat(fd, &info) == 0 && ReadTrailerAt(fd, static_cast<std::uint64_t>(info.st_size), record);
    // pread leaves the position alone; restoring it keeps the promise for any reader of the descriptor.
    if (position >= 0) ::lseek(fd, position, SEEK_SET);
    // 1 when the file ends with a valid trailer, with record filled in; 0 otherwise.
    return valid ? 1 : 0;
}

// Returns 0 for any failure; when the trailer write fails, padding already written stays in the
// file.
int WriteWatermark(const std::string& path, TrailerRandom& random) {
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (file.get() < 0) return 0;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // A file whose length is a multiple of 4 may end with an earlier trailer, which is replaced.
    std::uint64_t covered = (size + 3) / 4 * 4;
    // The old trailer is then overwritten in place by the new one.
    if (covered == size && ReadTrailerAt(file.get(), size, nullptr)) covered = size - kTrailerBytes;
    if (!CoveredLengthFits(covered)) return 0;

    static constexpr unsigned char kZeros[4] = {};
    if (covered > size && !WriteFully(file.get(), kZeros, covered - size, static_cast<off_t>(size))) return 0;

    WatermarkRecord record;
    record.tag = kWatermarkTag;
    record.length = static_cast<std::uint32_t>(covered);
    record.method = kWatermarkMethodXor;
    // The sum is read back from the file, so it includes the padding just written.
    record.checksum = CoveredChecksum(file.get(), covered);
    const TrailerBlock block = ScrambleText(FormatWatermarkText(record), random);
    return WriteFully(file.get(), block.data(), block.size(), static_cast<off_t>(covered)) ? 1 : 0;
}

int WriteWatermark(const std::string& path) {
    TrailerRandom random = TrailerRandom::FromClock();
    return WriteWatermark(path, random);
}

// Returns Unreadable when the file cannot be opened or read and NoTrailer when its last block is
// no valid trailer for its length; otherwise the recomputed sum decides between Ok and Changed.
VerifyResult VerifyWatermark(const std::string& path, std::string* error) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        if (error != nullptr) *error = std::strerror(errno);
        return VerifyResult::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        if (error != nullptr) *error = "not a regular file";
        return VerifyResult::Unreadable;
    }
    WatermarkRecord record;
    if (ReadWatermark(file.get(), &record) == 0) return VerifyResult::NoTrailer;
    bool complete = false;
    const std::uint32_t sum = CoveredChecksum(file.get(), record.length, &complete);
    if (!complete) {
        if (error != nullptr) *error = "read error";
        return VerifyResult::Unreadable;
    }
    // A trailer whose method is not XOR counts as Changed.
    return record.method == kWatermarkMethodXor && sum == record.checksum ? VerifyResult::Ok
                                                                          : VerifyResult::Changed;
}

}  // namespace kestrel::export_tool
