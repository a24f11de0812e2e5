// What every fuzz target shares: its seed inputs, written by the target itself, and a private folder
// for targets whose reader takes files.
//
// With KESTREL_FUZZ_SEEDS=FOLDER a target writes the inputs of its MakeSeeds() into FOLDER (seed-0,
// seed-1, ...) before it starts; scripts/fuzz.sh runs each target once so with -runs=0 to build the
// corpus it then fuzzes from. Nothing binary is kept in the repository.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::fuzz {

using Seeds = std::vector<std::string>;

// Defined by each target: a few small inputs that reach its reader's main paths.
Seeds MakeSeeds();

// A folder of this process, created on first use under TMPDIR and removed at exit.
const std::string& PrivateFolder();
// Writes bytes to path (replacing it); false when it cannot.
bool WriteFile(const std::string& path, std::string_view bytes);

// Reads an input front to back: fixed-size numbers and length-prefixed pieces; past the end zeros and
// empty pieces, so a target never reads outside the input.
class InputReader {
public:
    InputReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() { return uint16_t(U8() | U8() << 8); }
    uint32_t U32() { return U16() | uint32_t(U16()) << 16; }
    uint64_t U64() { return U32() | uint64_t(U32()) << 32; }
    // A piece of up to `length` bytes (fewer at the end of the input).
    std::string Bytes(std::size_t length) {
        const std::size_t n = std::min(length, size_ - at_);
        std::string piece(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return piece;
    }
    // A piece whose 16-bit length comes first.
    std::string Piece() { return Bytes(U16()); }
    std::string Rest() { return Bytes(size_ - at_); }
    bool AtEnd() const { return at_ >= size_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Input pieces for InputReader::Piece.
std::string PieceBytes(std::string_view bytes);
std::string U16Bytes(uint16_t value);
std::string U32Bytes(uint32_t value);

// Splits an input at NUL bytes: the argument vector of a command line.
std::vector<std::string> SplitAtNul(std::string_view text);
// Joins arguments with NUL bytes (the inverse, for seeds).
std::string JoinWithNul(const std::vector<std::string>& arguments);

}  // namespace kestrel::fuzz
