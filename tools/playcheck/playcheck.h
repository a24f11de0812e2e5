// kestrel-playcheck: plays one recording of a channel through a plug-in into an offscreen surface and
// prints one JSON line per rendered picture with its tick and the time barcode read from it.
#pragma once

#include <ppi.h>

#include <cstdio>
#include <string>

namespace playcheck {

enum class Mode { None = 0, Play, Fast, FrameForward, FrameBackward, FastBackward };

struct Options {
    std::string lib;
    std::string par;
    int channel = 1;
    SystemTime day{};  // year, month, day
    int atSecondsOfDay = -1;
    int surfaceWidth = 176;
    int surfaceHeight = 144;
    Mode mode = Mode::Play;
    double speed = 1.0;
    double seconds = 5.0;
    int stepMs = 200;  // between frame steps
};

enum class ParseResult { Ok, Help, Error };

ParseResult parseArguments(int argc, const char* const* argv, Options& options, std::string& error);
std::string usageText();

// Runs the check and writes its JSON lines to `out`; returns the process exit code.
int run(const Options& options, FILE* out);

}  // namespace playcheck
