// The key-frame index reader: the checks of ParseIndexData, which the decoder library and the preview
// library's cviewSetRefValue both apply before they use an index. Input: the record file's size (8
// bytes), then the index data.
#include <cstdlib>

#include "fuzz_support.h"
#include "index_file.h"

using kestrel::fuzz::U32Bytes;

namespace {

std::string Index(std::uint32_t version, std::uint32_t count,
                  const std::vector<vidcore::IndexEntry>& entries) {
    std::string bytes = "KIDX" + U32Bytes(version) + U32Bytes(count) + U32Bytes(0);
    for (const vidcore::IndexEntry& e : entries)
        bytes += U32Bytes(uint32_t(e.position)) + U32Bytes(uint32_t(e.position >> 32)) + U32Bytes(e.timeMs) +
                 U32Bytes(0);
    return bytes;
}

}  // namespace

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    const std::string size = U32Bytes(100000) + U32Bytes(0);
    return {size + Index(1, 3, {{0, 0}, {4000, 1000}, {9000, 2000}}), size + Index(1, 1, {{~0ull, 0}}),
            size + Index(2, 1, {{0, 0}}), size + Index(1, 2, {{0, 5}, {10, 4}}),
            size + Index(1, 0xffffffff, {})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrel::fuzz::InputReader in(data, size);
    const uint64_t recordSize = in.U64();
    const std::string index = in.Rest();
    std::vector<vidcore::IndexEntry> entries;
    const bool ok = vidcore::ParseIndexData(reinterpret_cast<const uint8_t*>(index.data()), index.size(),
                                            recordSize, entries);
    if (!ok) {
        if (!entries.empty()) std::abort();
        return 0;
    }
    if (entries.empty() || index.size() != 16 + 16 * entries.size()) std::abort();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].position != ~0ull && entries[i].position >= recordSize) std::abort();
        if (i > 0 && entries[i].timeMs < entries[i - 1].timeMs) std::abort();
    }
    return 0;
}
