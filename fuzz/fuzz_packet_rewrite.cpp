// The disk plug-in's packet rewriting: parameter sets (H.264, HEVC) and the MPEG-4 VOL header put
// before key frames that lack them, and the ADTS header built from the AAC configuration.
//
// Input: a codec selector byte, the stream's parameter sets (a piece), then key-frame payloads (pieces)
// until an AAC configuration (a piece) and the raw AAC packets (pieces) of the rest.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "recording_file.h"

using namespace kestrel::disk;
using kestrel::fuzz::PieceBytes;
using kestrel::fuzz::U16Bytes;

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    const std::string sps("\x00\x00\x00\x01\x67\x42\x00\x1e\xab", 9),
        pps("\x00\x00\x00\x01\x68\xce\x3c\x80", 8);
    const std::string idr("\x00\x00\x00\x01\x65\x88\x84\x00", 8), slice("\x00\x00\x01\x41\x9a\x02", 6);
    const std::string vps("\x00\x00\x00\x01\x40\x01\x0c", 7), hsps("\x00\x00\x00\x01\x42\x01\x01", 7);
    const std::string hidr("\x00\x00\x00\x01\x26\x01\xaf", 7);
    const std::string vol("\x00\x00\x01\xb0\x01\x00\x00\x01\xb5\x09\x00\x00\x01\x00\x00\x00\x01\x20\x08", 19);
    const std::string vop("\x00\x00\x01\xb6\x10\x60", 6);
    const std::string asc("\x12\x10", 2), sbr("\x2b\x92\x08\x00", 4),
        adts("\xff\xf1\x50\x80\x02\x1f\xfc\x21", 8);
    auto seed = [](char codec, const std::string& sets, std::vector<std::string> frames,
                   const std::string& config, std::vector<std::string> audio) {
        std::string s(1, codec);
        s += PieceBytes(sets) + U16Bytes(uint16_t(frames.size()));
        for (const std::string& f : frames) s += PieceBytes(f);
        s += PieceBytes(config);
        for (const std::string& a : audio) s += PieceBytes(a);
        return s;
    };
    return {seed(0, sps + pps, {idr, sps + pps + idr, slice}, asc, {"\x21\x10\x05", adts}),
            seed(1, vps + hsps, {hidr, vps + hsps + hidr}, sbr, {std::string(200, '\x11')}),
            seed(2, vol, {vop, vol + vop}, std::string("\xf8\x00\x00", 3), {"x"}),
            seed(3, {}, {idr}, {}, {std::string(9000, '\x01')})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr uint32_t kCodecs[] = {PPI_CODEC_H264, PPI_CODEC_HEVC, PPI_CODEC_MPEG4, PPI_CODEC_MJPEG};
    kestrel::fuzz::InputReader in(data, size);
    const uint32_t codec = kCodecs[in.U8() % 4];
    const std::string sets = in.Piece();
    std::vector<uint8_t> parameterSets(sets.begin(), sets.end());
    for (uint16_t frames = in.U16() % 64; frames > 0 && !in.AtEnd(); --frames) {
        const std::string piece = in.Piece();
        std::vector<uint8_t> payload(piece.begin(), piece.end());
        EnsureParameterSets(codec, payload, parameterSets);
        // The frame's own bytes stay at its end: only a prefix is ever added.
        if (payload.size() < piece.size() ||
            (!piece.empty() &&
             std::memcmp(piece.data(), payload.data() + payload.size() - piece.size(), piece.size()) != 0))
            std::abort();
    }
    const std::string config = in.Piece();
    const std::vector<uint8_t> fields =
        AdtsFieldsFromConfig(reinterpret_cast<const uint8_t*>(config.data()), config.size());
    if (!fields.empty() &&
        (fields.size() != 3 || fields[0] > 3 || fields[1] > 14 || fields[2] < 1 || fields[2] > 7))
        std::abort();
    while (!in.AtEnd()) {
        const std::string packet = in.Piece();
        std::vector<uint8_t> payload;
        if (!AacPayloadWithAdts(fields, reinterpret_cast<const uint8_t*>(packet.data()), packet.size(),
                                payload))
            continue;
        // An ADTS frame states its own length, header included.
        if (payload.size() < 7 || payload[0] != 0xff || (payload[1] & 0xf0) != 0xf0) std::abort();
        if (payload.size() != packet.size()) {
            const size_t stated = size_t(payload[3] & 3) << 11 | size_t(payload[4]) << 3 | payload[5] >> 5;
            if (stated != payload.size()) std::abort();
        }
    }
    return 0;
}
