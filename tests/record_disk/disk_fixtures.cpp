/*
 * Runs the kestrel-mkrec generator and the ffmpeg tool as child processes, builds fixture folders
 * once per build tree, and decodes frame blocks with libavcodec to read the time barcode back. A
 * Decoder holds one packet and one frame for its lifetime, plus a codec context. decodeVideo and
 * decodeAudio free and reallocate that context on every call, so no state passes between blocks.
 * decodeSequence alone keeps a single context across several blocks in order. Each block starts
 * with a PPI frame header, and only the bytes after PPI_FRAME_HEADER_SIZE reach the codec.
 */
#include "disk_fixtures.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "child_process.h"
#include "generated_archive.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace disk_test {

bool makeRecordings(const fs::path& out, const std::vector<std::string>& options) {
    // "--jobs 2" comes first and the caller's options follow it; success means exit code 0.
    std::vector<std::string> withJobs{"--jobs", "2"};
    withJobs.insert(withJobs.end(), options.begin(), options.end());
    return kestrel::test::MakeRecordings(out, withJobs).exitCode == 0;
}

bool ffmpeg(const std::vector<std::string>& arguments) {
    using kestrel::test::Stream;
    // -nostdin keeps ffmpeg from reading input, -loglevel error limits output to errors, and -y
    // overwrites outputs without asking. Both output streams are discarded, and ffmpeg is found
    // through PATH.
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return kestrel::test::RunProgram(
               argv, kestrel::test::ChildOptions().SearchPath().Out(Stream::Discard).Err(Stream::Discard))
               .exitCode == 0;
}

fs::path sharedFixture(const std::string& name, const std::function<bool(const fs::path&)>& make) {
    const fs::path root = kestrel::test::BinDir().parent_path() / "tests" / "record_disk-fixtures";
    const fs::path final = root / name;
    // The final name only ever appears through a rename, so an existing folder is taken as
    // complete.
    if (fs::exists(final)) return final;
    fs::create_directories(root);
    // Built under a private name and renamed into place, so parallel test processes never see half.
    const fs::path building = root / (name + ".building." + std::to_string(getpid()));
    fs::remove_all(building);
    fs::create_directories(building);
    if (!make(building)) {
        fs::remove_all(building);
        // On failure the result is an empty path, which callers check before use.
        return {};
    }
    std::error_code ec;
    // Renaming onto an existing non-empty folder fails, so the slower builder throws its copy away
    // and returns the winner's folder.
    fs::rename(building, final, ec);
    if (ec) fs::remove_all(building);  // another process was first
    return final;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Decoder::State {
    // Null until the first decode call; each call frees the previous context before allocating a
    // new one.
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    const AVCodec* codec = nullptr;
};

namespace {

AVCodecID codecIdOf(uint32_t code) {
    switch (code) {
        case PPI_CODEC_H264:
            return AV_CODEC_ID_H264;
        case PPI_CODEC_HEVC:
            return AV_CODEC_ID_HEVC;
        case PPI_CODEC_MPEG4:
            return AV_CODEC_ID_MPEG4;
        case PPI_CODEC_MJPEG:
            return AV_CODEC_ID_MJPEG;
        case PPI_CODEC_AAC:
            return AV_CODEC_ID_AAC;
        case PPI_CODEC_ULAW:
            return AV_CODEC_ID_PCM_MULAW;
        case PPI_CODEC_ALAW:
            return AV_CODEC_ID_PCM_ALAW;
        case PPI_CODEC_PCM:
            return AV_CODEC_ID_PCM_S16LE;
        default:
            // An unknown code maps to AV_CODEC_ID_NONE, for which no decoder is found, so each
            // decode on such a Decoder fails.
            return AV_CODEC_ID_NONE;
    }
}

}  // namespace

Decoder::Decoder(uint32_t codec) : state_(new State) {
    state_->codec = avcodec_find_decoder(codecIdOf(codec));
    state_->packet = av_packet_alloc();
    state_->frame = av_frame_alloc();
}

Decoder::~Decoder() {
    avcodec_free_context(&state_->context);
    av_packet_free(&state_->packet);
    av_frame_free(&state_->frame);
    delete state_;
}

namespace {

// A fresh decoder per call: each block must decode on its own, as after a seek.
int decodeBlock(const AVCodec* codec, AVCodecContext*& context, AVPacket* packet, AVFrame* frame,
                const FrameBlock& block, const FrameHeader& header) {
    // Freeing the previous context first gives each block a fresh decoder, which is the whole
    // point of decoding on its own.
    avcodec_free_context(&context);
    if (!codec) return -1;
    context = avcodec_alloc_context3(codec);
    // Sample rate and channel count come only from the header, because the payload alone does not
    // tell raw PCM, mu-law or A-law decoders how to read it.
    if (header.type == PPI_FRAME_AUDIO && codec->type == AVMEDIA_TYPE_AUDIO) {
        context->sample_rate = int(header.sampleRate);
        av_channel_layout_default(&context->ch_layout, header.audioChannels);
    }
    if (avcodec_open2(context, codec, nullptr) < 0) return -1;
    // The block must hold at least the header; the payload is everything after it.
    const size_t payload = block.bytes.size() - PPI_FRAME_HEADER_SIZE;
    if (av_new_packet(packet, int(payload)) < 0) return -1;
    std::memcpy(packet->data, block.bytes.data() + PPI_FRAME_HEADER_SIZE, payload);
    packet->flags = header.flags & PPI_FLAG_KEY_FRAME ? AV_PKT_FLAG_KEY : 0;
    const int sent = avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    if (sent < 0) return -1;
    // The empty packet starts draining, so a decoder that holds pictures back must return this
    // block's picture now.
    avcodec_send_packet(context, nullptr);
    // Returns 0 when a frame came out and a negative code otherwise.
    return avcodec_receive_frame(context, frame);
}

}  // namespace

BarcodeReading Decoder::decodeVideo(const FrameBlock& block) {
    if (decodeBlock(state_->codec, state_->context, state_->packet, state_->frame, block, block.header) < 0)
        return {};
    const AVFrame* f = state_->frame;
    // Plane 0 is read as 8-bit luma with its own line stride, which can be wider than the width.
    BarcodeReading reading =
        readBarcode(f->data[0], f->width, f->height, f->linesize[0], BarcodePixels::Luma8);
    // Unreferencing frees the picture so the same frame object can be filled by the next call.
    av_frame_unref(state_->frame);
    return reading;
}

int Decoder::decodeAudio(const FrameBlock& block) {
    if (decodeBlock(state_->codec, state_->context, state_->packet, state_->frame, block, block.header) < 0)
        return 0;
    // An audio block that fails to decode counts as 0 samples.
    const int samples = state_->frame->nb_samples;
    av_frame_unref(state_->frame);
    return samples;
}

std::vector<BarcodeReading> Decoder::decodeSequence(const std::vector<FrameBlock>& blocks) {
    std::vector<BarcodeReading> readings;
    avcodec_free_context(&state_->context);
    if (!state_->codec) return readings;
    // One context for all blocks, so frames that depend on earlier ones can decode; no audio
    // parameters are set, as this path is for video only.
    state_->context = avcodec_alloc_context3(state_->codec);
    if (avcodec_open2(state_->context, state_->codec, nullptr) < 0) return readings;
    auto collect = [&] {
        // A decoder can yield zero, one or several pictures per packet, so every picture available
        // so far is taken after each send.
        while (avcodec_receive_frame(state_->context, state_->frame) >= 0) {
            const AVFrame* f = state_->frame;
            readings.push_back(
                readBarcode(f->data[0], f->width, f->height, f->linesize[0], BarcodePixels::Luma8));
            av_frame_unref(state_->frame);
        }
    };
    for (const FrameBlock& block : blocks) {
        const size_t payload = block.bytes.size() - PPI_FRAME_HEADER_SIZE;
        // An allocation failure ends the feed, and the readings gathered so far are still
        // returned.
        if (av_new_packet(state_->packet, int(payload)) < 0) break;
        std::memcpy(state_->packet->data, block.bytes.data() + PPI_FRAME_HEADER_SIZE, payload);
        avcodec_send_packet(state_->context, state_->packet);
        av_packet_unref(state_->packet);
        collect();
    }
    // The final empty packet flushes the pictures the decoder still held back.
    avcodec_send_packet(state_->context, nullptr);
    collect();
    return readings;
}

fs::path onlyRecording(const fs::path& folder) {
    fs::path found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) found = entry.path();
    return found;
}

int64_t headerMsOfDay(const FrameHeader& h) {
    // For 08:00:15.200 the result is ((8*60+0)*60+15)*1000+200 = 28815200.
    return ((int64_t(h.hour) * 60 + h.minute) * 60 + h.second) * 1000 + h.milliseconds;
}

}  // namespace disk_test
