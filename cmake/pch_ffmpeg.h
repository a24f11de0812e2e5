// FFmpeg's headers for precompiled headers: C declarations, so with C linkage.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}
