// kestrel-ppi: loads a record-source plug-in through the programs' own loader and prints what it
// offers as JSON lines, one object per line.
//
//   kestrel-ppi --lib PATH --par TEXT channels
//   kestrel-ppi --lib PATH --par TEXT month YYYY-MM
//   kestrel-ppi --lib PATH --par TEXT day CHANNEL YYYY-MM-DD
//   kestrel-ppi --lib PATH --par TEXT frames CHANNEL FILE [--seek HH:MM:SS|first|last] [--count N]
//
// A plug-in that needs a login gets --user and the password from KESTREL_PPI_PASSWORD.
//
// Every early end prints one line "kestrel-ppi: <cause>" on stderr and unloads the plug-in first; the exit
// code is 2 for a usage error or a bad argument, 1 when the plug-in or a recording fails.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel_version.h"
#include "ppi_table.h"
#include "record_reader.h"
#include "record_rules.h"

namespace {

using namespace kestrel;

constexpr uint32_t kFrameCapacity = 4u << 20;

// The length of the well-formed UTF-8 sequence at text (at most left bytes), or 0 when it is not one:
// no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t Utf8SequenceLength(const unsigned char* text, std::size_t left) {
    const unsigned char lead = text[0];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || text[1] < low || text[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((text[i] & 0xC0) != 0x80) return 0;
    return length;
}

// A JSON string of text. Names come from the file system and need not be UTF-8: each byte that does not
// belong to a well-formed UTF-8 sequence becomes U+FFFD, so every line stays valid JSON.
std::string JsonText(const char* text) {
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    std::size_t left = std::strlen(reinterpret_cast<const char*>(p));
    while (left > 0) {
        const unsigned char ch = *p;
        std::size_t used = 1;
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
            out += escaped;
        } else if (ch < 0x80) {
            out += static_cast<char>(ch);
        } else if ((used = Utf8SequenceLength(p, left)) > 0) {
            out.append(reinterpret_cast<const char*>(p), used);
        } else {
            used = 1;
            out += "\\ufffd";
        }
        p += used;
        left -= used;
    }
    return out + "\"";
}

std::string TimeText(const SystemTime& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

std::string CodecText(uint32_t codec) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char ch = static_cast<char>((codec >> (8 * i)) & 0xFF);
        text += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

constexpr int kFailed = 1;    // the plug-in or a recording failed
constexpr int kBadUsage = 2;  // a usage error or a bad argument

// Unloads the plug-in before ending, so that its PPI_Close runs while everything it uses still exists.
[[noreturn]] void Fail(const std::string& message, int code = kFailed) {
    UnloadRecordSource();
    std::fprintf(stderr, "kestrel-ppi: %s\n", message.c_str());
    std::exit(code);
}

// Why a call that failed did: the error number it left, or the stated fallback.
std::string Cause(int error, const char* fallback) { return error != 0 ? std::strerror(error) : fallback; }

// Why the plug-in could not open a recording: what the file system says of the path first.
std::string FileCause(const std::string& file, int pluginError) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    return Cause(pluginError, "the plug-in cannot read it");
}

constexpr const char* kHelp =
    "usage: kestrel-ppi --lib PATH --par TEXT [--user NAME] COMMAND\n"
    "Lists what a record-source plug-in offers, as JSON lines on stdout.\n"
    "\n"
    "  --lib PATH    the plug-in: a path, or a name found beside the program or in the library folder\n"
    "  --par TEXT    what the plug-in opens (for the disk plug-in the folder of the recordings)\n"
    "  --user NAME   the user when the plug-in asks for a login (password from KESTREL_PPI_PASSWORD)\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "Commands:\n"
    "  channels                          the channels\n"
    "  month YYYY-MM                     the days of the month with recordings\n"
    "  day CHANNEL YYYY-MM-DD            the recordings of a channel's day\n"
    "  frames CHANNEL FILE [--seek HH:MM:SS|first|last] [--count N]\n"
    "                                    the frame headers of a recording\n"
    "\n"
    "Exit status: 0 success, 1 the plug-in or a recording failed, 2 a usage error or a bad argument.\n";

void Usage() {
    Fail(
        "usage: kestrel-ppi --lib PATH --par TEXT (channels | month YYYY-MM | day CHANNEL YYYY-MM-DD |"
        " frames CHANNEL FILE [--seek HH:MM:SS|first|last] [--count N])",
        kBadUsage);
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool ParseDate(const std::string& text, int& year, int& month, int& day, bool withDay) {
    char tail = 0;
    if (withDay) {
        if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3) return false;
    } else {
        day = 1;
        if (std::sscanf(text.c_str(), "%4d-%2d%c", &year, &month, &tail) != 2) return false;
    }
    return year >= 1601 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

int ParseNumber(const std::string& text, const char* what) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 1000000000)
        Fail(std::string("bad ") + what + " " + text, kBadUsage);
    return static_cast<int>(value);
}

int PrintChannel(void*, uint32_t number, const char* buttonText, const char* tooltipText) {
    std::printf("{\"channel\":%u,\"button\":%s,\"tooltip\":%s}\n", number, JsonText(buttonText).c_str(),
                JsonText(tooltipText).c_str());
    return 1;
}

struct DayContext {
    uint16_t year, month, day;
    int count = 0;
};

int PrintDayRecord(void* context, uint32_t recordType, const char* path, SystemTime* begin, SystemTime* end) {
    auto* day = static_cast<DayContext*>(context);
    const auto entry = AcceptDayRecord(day->year, day->month, day->day, recordType, path, begin, end);
    if (!entry) return 1;
    ++day->count;
    std::printf("{\"type\":%u,\"path\":%s,\"begin\":\"%s\",\"end\":\"%s\"}\n", entry->recordType,
                JsonText(entry->path.c_str()).c_str(), TimeText(entry->begin).c_str(),
                TimeText(entry->end).c_str());
    return 1;
}

void PrintFrame(const FrameHeader& h) {
    std::printf(
        "{\"type\":%u,\"key\":%s,\"codec\":\"%s\",\"length\":%u,\"timestamp\":%u,\"width\":%u,\"height\":%u,"
        "\"time\":\"%04u-%02u-%02u %02u:%02u:%02u.%03u\"}\n",
        h.type, (h.flags & PPI_FLAG_KEY_FRAME) ? "true" : "false", CodecText(h.codec).c_str(), h.dataLength,
        h.timestamp, h.width, h.height, h.year, h.month, h.day, h.hour, h.minute, h.second, h.milliseconds);
}

int Frames(const std::vector<std::string>& args) {
    if (args.size() < 3) Usage();
    const int channel = ParseNumber(args[1], "channel");
    const std::string& file = args[2];
    std::string seek = "first";
    int count = -1;
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--seek" && i + 1 < args.size()) {
            seek = args[++i];
        } else if (args[i] == "--count" && i + 1 < args.size()) {
            count = ParseNumber(args[++i], "count");
        } else {
            Usage();
        }
    }

    PpiRecordReader reader;
    reader.SetChannelNumber(channel);
    errno = 0;
    if (!reader.Open(file.c_str())) {
        const int error = errno;
        Fail("cannot open " + file + " on channel " + args[1] + ": " + FileCause(file, error));
    }
    FrameHeader header{};
    if (!reader.SeekFirst() || !reader.PeekFrame(&header)) Fail(file + " has no frame");
    bool positioned = true;
    if (seek == "last") {
        positioned = reader.SeekLast();
    } else if (seek != "first") {
        int hour = 0, minute = 0, second = 0;
        char tail = 0;
        if (std::sscanf(seek.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &tail) != 3 || hour > 23 ||
            minute > 59 || second > 59)
            Fail("bad --seek " + seek, kBadUsage);
        positioned = reader.SeekToTime(header.year, header.month, header.day, static_cast<uint16_t>(hour),
                                       static_cast<uint16_t>(minute), static_cast<uint16_t>(second));
    }
    if (!positioned) Fail("cannot seek to " + seek + " in " + file);

    std::vector<unsigned char> buffer(kFrameCapacity);
    for (int shown = 0; count < 0 || shown < count; ++shown) {
        if (!reader.PeekFrame(&header)) break;
        uint32_t length = 0;
        if (!reader.ReadFrame(buffer.data(), kFrameCapacity, &length)) Fail("cannot read a frame of " + file);
        if (length != PPI_FRAME_HEADER_SIZE + header.dataLength)
            Fail("frame length " + std::to_string(length) + " does not match its header");
        PrintFrame(header);
    }
    reader.Close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (kestrel::AnswerHelpOrVersion(argc, argv, "kestrel-ppi", kHelp)) return 0;
    std::string lib, par, user;
    bool haveParameter = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lib" && i + 1 < argc) {
            lib = argv[++i];
        } else if (arg == "--par" && i + 1 < argc) {
            par = argv[++i];
            haveParameter = true;
        } else if (arg == "--user" && i + 1 < argc) {
            user = argv[++i];
        } else {
            args.push_back(arg);
        }
    }
    if (lib.empty() || !haveParameter || args.empty()) Usage();

    PpiTable& table = GlobalPpiTable();
    if (LoadRecordSource(lib.c_str()) == 0) Fail("cannot load the plug-in " + lib + ": " + table.LastError());
    errno = 0;
    if (table.Open(par.c_str()) == 0) {
        // The parameter may hold credentials: it is not repeated.
        const int error = errno;
        Fail("the plug-in did not open its parameter: " + Cause(error, "the plug-in gave no reason"));
    }
    if (table.IsNeedLogin() != 0) {
        const char* password = std::getenv("KESTREL_PPI_PASSWORD");
        const int32_t answer = table.Login(user.c_str(), password ? password : "");
        if (answer != 0) Fail("login refused (" + std::to_string(answer) + ")");
    }

    int status = 0;
    const std::string& command = args[0];
    if (command == "channels" && args.size() == 1) {
        const int32_t count = table.EnumChannel(PrintChannel, nullptr);
        std::printf("{\"channels\":%d}\n", count);
    } else if (command == "month" && args.size() == 2) {
        int year = 0, month = 0, day = 0;
        if (!ParseDate(args[1], year, month, day, false)) Fail("bad month " + args[1], kBadUsage);
        const int days = DaysInMonth(year, month);
        const uint32_t mask = table.GetMonthRecord(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                                                   static_cast<uint16_t>(days));
        std::string list;
        for (int d = 1; d <= days; ++d) {
            if (!(mask & (1u << d))) continue;
            if (!list.empty()) list += ',';
            list += std::to_string(d);
        }
        std::printf("{\"year\":%d,\"month\":%d,\"mask\":%u,\"days\":[%s]}\n", year, month, mask,
                    list.c_str());
    } else if (command == "day" && args.size() == 3) {
        const int channel = ParseNumber(args[1], "channel");
        int year = 0, month = 0, day = 0;
        if (!ParseDate(args[2], year, month, day, true)) Fail("bad day " + args[2], kBadUsage);
        DayContext context{static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                           static_cast<uint16_t>(day)};
        table.EnumDayRecord(channel, context.year, context.month, context.day, PrintDayRecord, &context);
        std::printf("{\"records\":%d}\n", context.count);
    } else if (command == "frames") {
        status = Frames(args);
    } else {
        Usage();
    }
    UnloadRecordSource();
    return status;
}
