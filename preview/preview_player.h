// The player behind libclipview.so: one recording file, a decode thread that paces its pictures by
// their timestamps into a CviewSurface, and an indexing thread when the caller has no usable index.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cview.h"
#include "ffmpeg_handles.h"
#include "index_file.h"

namespace kestrel::preview {

class PreviewPlayer {
public:
    PreviewPlayer() = default;
    ~PreviewPlayer();
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    bool Open(const std::string& path);
    bool SetIndex(const uint8_t* data, std::size_t size);
    bool StartIndexing(CviewFileRefCallback callback, void* user);
    bool Play(const CviewSurface* surface);
    bool Pause(bool pause);
    bool Stop();
    bool Close();
    uint32_t FileSeconds() const;
    uint32_t PlayedSeconds() const;
    bool Seek(uint32_t ms);
    bool Refresh();
    int OpenCount() const { return open_.load() ? 1 : 0; }

private:
    void DecodeLoop();
    void IndexLoop();
    // Decoding, on the decode thread only. False at the end of the file or on a read failure.
    bool DecodeNext(AVFrame* frame);
    bool SeekTo(uint32_t ms, AVFrame* frame);
    int64_t FrameMs(const AVFrame* frame);
    // Keeps the picture as the current one and shows it on the surface, if there is one.
    void Present(const AVFrame* frame);
    void PresentLocked();  // surfaceMutex_ held
    void StopThreads();

    std::mutex apiMutex_;  // one command at a time; never taken by the library's threads

    // The open file: set by Open before the threads start, read by the decode thread alone after.
    std::string path_;
    uint64_t fileSize_ = 0;
    ffmpeg::FormatContextPtr format_;
    ffmpeg::CodecContextPtr codec_;
    int stream_ = -1;
    AVRational timeBase_{1, 1000};
    int64_t startTime_ = 0;
    int64_t nextGuessMs_ = 0;  // for pictures without timestamps
    int64_t frameMs_ = 40;
    bool drained_ = false;

    std::atomic<bool> open_{false};
    std::atomic<int64_t> durationMs_{0};
    std::atomic<int64_t> positionMs_{0};
    std::atomic<bool> quit_{false};  // also FFmpeg's interrupt flag

    // Commands to the decode thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool playing_ = false;
    bool paused_ = false;
    bool ended_ = false;
    bool seekPending_ = false;
    uint32_t seekMs_ = 0;
    bool reanchor_ = true;
    std::vector<vidcore::IndexEntry> index_;  // accepted or self-built; guarded by mutex_
    bool indexAccepted_ = false;
    std::thread decoder_;

    // Self-indexing.
    std::thread indexer_;
    std::atomic<bool> indexCancel_{false};
    CviewFileRefCallback callback_ = nullptr;
    void* callbackUser_ = nullptr;

    // The surface and the current picture: guarded by surfaceMutex_.
    std::mutex surfaceMutex_;
    CviewSurface surface_{};
    bool hasSurface_ = false;
    ffmpeg::FramePtr current_;
    bool hasCurrent_ = false;
    ffmpeg::SwsContextPtr scaler_;
    std::vector<uint8_t> pixels_;
};

}  // namespace kestrel::preview
