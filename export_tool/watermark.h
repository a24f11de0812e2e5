// The trailer every exported file carries: 256 bytes at the very end that state how many bytes before
// them are covered and the XOR of those bytes as little-endian 32-bit words, as a scrambled text.
//
// It detects accidental change (a damaged copy, an edited byte). It is no seal: there is no key, so
// anyone who edits the data can write a new trailer, and changes that cancel out in the XOR (two equal
// words swapped, the same bit flipped in two words) go unnoticed.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace kestrel::export_tool {

inline constexpr std::uint32_t kWatermarkTag = 0x5154565A;
inline constexpr std::uint32_t kWatermarkMethodXor = 129;
inline constexpr int kTrailerBytes = 256;
// The longest text a trailer carries.
inline constexpr int kTrailerMaxText = 124;

struct WatermarkRecord {
    std::uint32_t tag = 0;
    std::uint32_t length = 0;  // covered bytes, also the trailer's offset
    std::uint32_t method = 0;
    std::uint32_t checksum = 0;
    std::uint32_t reserved = 0;
};

using TrailerBlock = std::array<std::uint8_t, kTrailerBytes>;

// The generator of filler bytes and keys, seeded from the clock by the program and by a fixed value in
// tests (only the layout is read back, so any generator serves). Next() is never negative.
class TrailerRandom {
public:
    explicit TrailerRandom(std::uint32_t seed) : engine_(seed) {}
    static TrailerRandom FromClock();
    std::int32_t Next() { return static_cast<std::int32_t>(engine_()); }

private:
    std::minstd_rand engine_;  // values 1 .. 2^31 - 2, with usable low bits
};

// "%08X %08X %08X %08X %08X" of the five fields (44 characters).
std::string FormatWatermarkText(const WatermarkRecord& record);
// The text scrambled into a block (texts longer than 124 characters are cut).
TrailerBlock ScrambleText(std::string_view text, TrailerRandom& random);
// The text a block holds; empty when its header does not describe a text that fits the block.
std::string UnscrambleText(const TrailerBlock& block);

// Whether a trailer can state this covered length: its field is 32-bit, so 4 GiB or more is refused.
constexpr bool CoveredLengthFits(std::uint64_t coveredLength) { return coveredLength <= 0xFFFFFFFFull; }

// XOR of the little-endian 32-bit words of bytes [0, length) of an open file; a short read ends the
// sum (the words it delivered count). *complete (when given) tells whether every byte was read.
std::uint32_t CoveredChecksum(int fd, std::uint64_t length, bool* complete = nullptr);

// 1 when the open file ends with a valid trailer (its text's first field is the tag and its second
// the file's length - 256), with the five fields in *record; else 0. The file position is restored.
int ReadWatermark(int fd, WatermarkRecord* record);

// Pads the file with zero bytes to a multiple of 4 and writes the trailer after the data, replacing
// an existing valid one. 1 on success; 0 when the file cannot be opened for reading and writing or
// the covered length would be 4 GiB or more (the file is then unchanged), or when writing failed.
int WriteWatermark(const std::string& path, TrailerRandom& random);
int WriteWatermark(const std::string& path);

// What --verify reports for one file.
enum class VerifyResult { None = 0, Ok, Changed, NoTrailer, Unreadable };
VerifyResult VerifyWatermark(const std::string& path, std::string* error = nullptr);

}  // namespace kestrel::export_tool
