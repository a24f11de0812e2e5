// The filters on small synthetic pictures of every format code: exact values, the bits each format
// keeps, what lies outside the pixels, and unknown codes.
#include <filters.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>

#include "picture.h"

namespace kestrel {
namespace {

using test::Components;
using test::MakePicture;
using test::Picture;
using test::ReadColour;
using test::WriteColour;

using Filter = std::function<void(Picture&)>;

// The name labels each run through SCOPED_TRACE, and the pass-through test compares it with strcmp
// to single out Sharpen.
struct NamedFilter {
    const char* name;
    Filter apply;
};

// Every filter is wrapped to the same Picture& signature, with a fixed nonzero level where the
// filter takes one, so one loop can run all five on the same picture.
const NamedFilter kFilters[] = {
    {"Mirror", [](Picture& p) { Mirror(p.Data(), p.format, p.width, p.rows, p.pitch); }},
    {"Negative", [](Picture& p) { Negative(p.Data(), p.format, p.width, p.rows, p.pitch); }},
    {"Brightness", [](Picture& p) { Brightness(p.Data(), p.format, p.width, p.rows, p.pitch, 40); }},
    {"Contrast", [](Picture& p) { Contrast(p.Data(), p.format, p.width, p.rows, p.pitch, -40); }},
    {"Sharpen", [](Picture& p) { Sharpen(p.Data(), p.format, p.width, p.rows, p.pitch, 55); }},
};

// One colour component through Brightness or Contrast, in every colour format: c is put in blue, green
// and red of one pixel (as a 5-bit field where the format has those) and read back.
struct LevelCase {
    // Compared with strcmp in the test body: "Brightness" selects Brightness, and any other name
    // runs Contrast.
    const char* filter;
    int component;
    int level;
    int expected;    // 8-bit formats
    int expected16;  // 16-bit formats: c enters as (c / 8) x 8 and the result reads back as (r / 8) x 8
};

// GoogleTest calls this overload to print a parameter in failure messages and traces, instead of
// dumping the struct's raw bytes.
void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.filter << "(" << c.component << ", level " << c.level << ")";
}

class LevelTable : public ::testing::TestWithParam<LevelCase> {};

// Each case runs across every colour format, so one row checks both the 8-bit arithmetic and the
// loss from packing into 5-bit fields.
TEST_P(LevelTable, TruncatesTowardZeroClampsAndPacksFiveBitFields) {
    const LevelCase& c = GetParam();
    for (int32_t format : test::kColourFormats) {
        SCOPED_TRACE(test::FormatName(format));
        Picture p = MakePicture(format, 3, 2);
        for (int y = 0; y < p.rows; ++y)
            for (int x = 0; x < p.width; ++x) {
                Components in = ReadColour(format, p.Pixel(x, y));
                // Only blue, green and red are overwritten, so the spare bits that MakePicture put
                // in each pixel survive into `before` and can be checked afterwards.
                in.b = in.g = in.r = c.component;
                WriteColour(format, p.Pixel(x, y), in);
            }
        const Picture before = p;
        if (std::strcmp(c.filter, "Brightness") == 0)
            Brightness(p.Data(), p.format, p.width, p.rows, p.pitch, c.level);
        else
            Contrast(p.Data(), p.format, p.width, p.rows, p.pitch, c.level);
        // Only formats 64 and 512 hold 8-bit components; every other colour format is compared
        // against the 16-bit column.
        const bool wide = format == 64 || format == 512;
        const int want = wide ? c.expected : c.expected16;
        for (int y = 0; y < p.rows; ++y)
            for (int x = 0; x < p.width; ++x) {
                const Components out = ReadColour(format, p.Pixel(x, y));
                const Components was =
                    ReadColour(format, before.bytes.data() + y * p.pitch + x * test::PixelBytes(format));
                // All three components must come out equal, and the spare bits must be unchanged,
                // so a filter that spills into neighbouring fields or bits fails here.
                EXPECT_EQ(out, (Components{want, want, want, was.spare})) << "pixel " << x << "," << y;
            }
    }
}

// 16-bit contrast example: c = 100 enters as 96, and 96 + (96 - 128) x 8 / 128 = 96 - 2 = 94,
// which reads back as 88. For 37 at level -128: 37 + (-91) x (-1) = 128.
INSTANTIATE_TEST_SUITE_P(Filters, LevelTable,
                         ::testing::Values(
                             // c + c x level / 128
                             LevelCase{"Brightness", 100, 8, 106, 96},     // 96 + 6 = 102 packs as 12
                             LevelCase{"Brightness", 100, -8, 94, 88},     // -6.25 truncates to -6
                             LevelCase{"Brightness", 200, 128, 255, 248},  // clamped
                             LevelCase{"Brightness", 255, -128, 0, 0},     // -128 gives 0
                             LevelCase{"Brightness", 248, -8, 233, 232},   // -15.5 truncates to -15
                             // c + (c - 128) x level / 128
                             LevelCase{"Contrast", 100, 8, 99, 88},      // -1.75 truncates to -1
                             LevelCase{"Contrast", 200, 128, 255, 248},  // 272 clamped
                             LevelCase{"Contrast", 0, 128, 0, 0},        // -128 clamped
                             LevelCase{"Contrast", 37, -128, 128, 128},  // -128 gives 128
                             LevelCase{"Contrast", 255, -128, 128, 128}),
                         [](const auto& info) {
                             // The name generator joins the filter's name with the row index,
                             // because parameterised test names must be unique and may hold only
                             // letters, digits and underscores.
                             return std::string(info.param.filter) + std::to_string(info.index);
                         });

// Level -128 is a factor of -1 in both formulas. Brightness gives c - c = 0, and Contrast gives c
// - (c - 128) = 128, whatever the component's value, so every pixel of a random picture has a
// known result.
TEST(Filters, ExtremeLevelsGiveZeroAndMidGreyInEveryComponentKeepingSpareBitsAndPadding) {
    for (int32_t format : test::kColourFormats) {
        SCOPED_TRACE(test::FormatName(format));
        for (bool contrast : {false, true}) {
            Picture p = MakePicture(format, 5, 3, 3);
            const Picture before = p;
            if (contrast)
                Contrast(p.Data(), p.format, p.width, p.rows, p.pitch, -128);
            else
                Brightness(p.Data(), p.format, p.width, p.rows, p.pitch, -128);
            const int want = contrast ? 128 : 0;
            for (int y = 0; y < p.rows; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    const Components was =
                        ReadColour(format, before.bytes.data() + y * p.pitch + x * test::PixelBytes(format));
                    EXPECT_EQ(ReadColour(format, p.Pixel(x, y)), (Components{want, want, want, was.spare}));
                }
                // Bytes from the end of the pixels up to the pitch are padding and must come
                // through unchanged.
                for (int i = p.width * test::PixelBytes(format); i < p.pitch; ++i)
                    EXPECT_EQ(p.bytes[y * p.pitch + i], before.bytes[y * p.pitch + i]) << "padding";
            }
        }
    }
}

// Formats 4, 8 and 16 carry no colour components, so both filters must leave every byte as it was,
// even at level 64.
TEST(Filters, BrightnessAndContrastLeaveTheLumaFormatsAlone) {
    for (int32_t format : {4, 8, 16}) {
        Picture p = MakePicture(format, 4, 4);
        const Picture before = p;
        Brightness(p.Data(), p.format, p.width, p.rows, p.pitch, 64);
        Contrast(p.Data(), p.format, p.width, p.rows, p.pitch, 64);
        EXPECT_EQ(p, before) << test::FormatName(format);
    }
}

// With width 5, pixel x takes the bytes that pixel 4 - x had. Pixel 2 maps onto itself, and each
// pixel's bytes move as a whole rather than being reversed.
TEST(Filters, MirrorOfAnOddWidthKeepsTheMiddlePixelAndSwapsWholePixels) {
    for (int32_t format : test::kPixelFormats) {
        SCOPED_TRACE(test::FormatName(format));
        const int bytes = test::PixelBytes(format);
        Picture p = MakePicture(format, 5, 3, 2);
        const Picture before = p;
        Mirror(p.Data(), p.format, p.width, p.rows, p.pitch);
        for (int y = 0; y < p.rows; ++y) {
            for (int x = 0; x < p.width; ++x)
                EXPECT_EQ(
                    0, std::memcmp(p.Pixel(x, y), before.bytes.data() + y * p.pitch + (4 - x) * bytes, bytes))
                    << "pixel " << x << "," << y;
            // The padding after the five pixels is not part of the reflection.
            for (int i = 5 * bytes; i < p.pitch; ++i)
                EXPECT_EQ(p.bytes[y * p.pitch + i], before.bytes[y * p.pitch + i]);
        }
        // Mirror is its own inverse, so a second pass must give back the original bytes exactly.
        Mirror(p.Data(), p.format, p.width, p.rows, p.pitch);
        EXPECT_EQ(p, before);
    }
}

// Each padding is at least the round-up to four bytes, so the wider span still lies inside the
// row's pitch. For format 512 at width 3: 9 pixel bytes, (9 + 3) / 4 x 4 = 12, and the pitch is
// 16.
TEST(Filters, NegativeInvertsThePixelBytesRoundedUpToFourAndTwiceRestoresThePicture) {
    struct Case {
        int32_t format, width, padding;
    };
    // Pixel bytes per row: 10 -> 12 inverted; 9 -> 12; 6 -> 8; 20 -> 20 (the x byte too).
    for (const Case c : {Case{8, 5, 6}, Case{512, 3, 7}, Case{1024, 3, 4}, Case{2048, 3, 2}, Case{64, 5, 4},
                         Case{16, 2, 0}}) {
        SCOPED_TRACE(test::FormatName(c.format));
        Picture p = MakePicture(c.format, c.width, 3, c.padding);
        const Picture before = p;
        Negative(p.Data(), p.format, p.width, p.rows, p.pitch);
        // The same round-up the filter is expected to apply. Every byte below it is inverted and
        // every byte above it is kept.
        const int inverted = (c.width * test::PixelBytes(c.format) + 3) / 4 * 4;
        for (int y = 0; y < p.rows; ++y)
            for (int i = 0; i < p.pitch; ++i) {
                const uint8_t was = before.bytes[y * p.pitch + i];
                EXPECT_EQ(p.bytes[y * p.pitch + i], i < inverted ? uint8_t(~was) : was)
                    << "row " << y << " byte " << i;
            }
        // Bitwise inversion twice is the identity, which also proves no byte was inverted twice or
        // missed.
        Negative(p.Data(), p.format, p.width, p.rows, p.pitch);
        EXPECT_EQ(p, before);
    }
}

TEST(Filters, NegativeOfATightPitchInvertsEachByteOnceAndStaysInsideThePicture) {
    // 3 pixels of 3 bytes at pitch 9: rounding up to 12 would reach into the next row (and past the
    // last); every byte is inverted exactly once.
    Picture p = MakePicture(512, 3, 3);
    // The claim rests on a pitch of exactly 9, so the test stops here if the helper ever pads this
    // picture.
    ASSERT_EQ(p.pitch, 9);
    const Picture before = p;
    Negative(p.Data(), p.format, p.width, p.rows, p.pitch);
    // Checks every byte of the buffer, the last row included; a byte inverted twice would show up
    // as unchanged.
    for (size_t i = 0; i < p.bytes.size(); ++i) EXPECT_EQ(p.bytes[i], uint8_t(~before.bytes[i])) << i;
}

// A picture of grey level `background` with one pixel of `level` in the middle of a size x size square.
Picture LumaImpulse(int32_t format, int32_t size, int32_t padding, int background, int centre) {
    // Format 4 stores one luma byte per pixel, 8 stores it in byte 0 of a two-byte pair, and 16 in
    // byte 1.
    Picture p = MakePicture(format, size, size, padding, format == 4 ? 40 : 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int value = (x == size / 2 && y == size / 2) ? centre : background;
            if (format == 4)
                p.bytes[y * p.pitch + x] = static_cast<uint8_t>(value);
            else
                p.Pixel(x, y)[format == 8 ? 0 : 1] = static_cast<uint8_t>(value);
        }
    return p;
}

// Reads the same byte that LumaImpulse wrote, for each of the three luma formats.
uint8_t LumaAt(Picture& p, int x, int y) {
    return p.format == 4 ? p.bytes[y * p.pitch + x] : p.Pixel(x, y)[p.format == 8 ? 0 : 1];
}

TEST(Filters, SharpenOfTheLumaFormatsIsExactAndTouchesOnlyTheLumaBytes) {
    // 3 x 3 impulse: S = 90, m = 10, d = 80; level 10: 10 + 80 x 42 / 32 = 115; level 127 clamps at
    // 255. On 5 x 5 the centre's neighbours have m = 10, d = -10: 10 + (-420 / 32 = -13) < 0 gives 0;
    // level 1 (factor 33/32): 10 + (-330 / 32 = -10) = 0, centre 10 + 80 x 33 / 32 = 92.
    struct Case {
        // A neighbour of -1 means it is not checked: on a 3 x 3 picture the centre's neighbours
        // are all border pixels.
        int32_t size, level, centre, neighbour;
    };
    for (int32_t format : {4, 8, 16}) {
        for (int32_t padding : {0, 3}) {
            // Padding is tried only for format 4. The paired formats run only with pitch equal to
            // the row.
            if (format != 4 && padding) continue;
            for (const Case c :
                 {Case{3, 10, 115, -1}, Case{3, 127, 255, -1}, Case{5, 10, 115, 0}, Case{5, 1, 92, 0}}) {
                SCOPED_TRACE(test::FormatName(format) + " padding " + std::to_string(padding) + " size " +
                             std::to_string(c.size) + " level " + std::to_string(c.level));
                Picture p = LumaImpulse(format, c.size, padding, 0, 90);
                const Picture before = p;
                Sharpen(p.Data(), p.format, p.width, p.rows, p.pitch, c.level);
                const int mid = c.size / 2;
                EXPECT_EQ(LumaAt(p, mid, mid), c.centre);
                if (c.neighbour >= 0) {
                    EXPECT_EQ(LumaAt(p, mid - 1, mid), c.neighbour);
                }
                // Borders, the other byte of each pair, the padding and the planes after the first stay.
                for (size_t i = 0; i < p.bytes.size(); ++i) {
                    // Bytes at or beyond rows x pitch give y >= rows, so they count as belonging
                    // to the later planes, which must stay.
                    const int y = static_cast<int>(i) / p.pitch;
                    const int inRow = static_cast<int>(i) % p.pitch;
                    const int bytes = format == 4 ? 1 : 2;
                    const int x = inRow / bytes;
                    // A byte is luma when it lies inside the row's pixel bytes and, for the paired
                    // formats, sits at the luma offset of its pair.
                    const bool lumaByte = y < p.rows && inRow < p.width * bytes &&
                                          (format == 4 || inRow % 2 == (format == 8 ? 0 : 1));
                    // Border pixels lack a full 3 x 3 neighbourhood and are expected to keep their
                    // value, like every non-luma byte.
                    const bool inner = lumaByte && x > 0 && x < p.width - 1 && y > 0 && y < p.rows - 1;
                    if (!inner) {
                        EXPECT_EQ(p.bytes[i], before.bytes[i]) << "byte " << i;
                    }
                }
            }
        }
    }
}

// A grey centre of 160 among 64 is sharpened through its luma. Grey must stay grey to within the
// 8-step resolution of the 5-bit fields, the centre must rise, and its neighbour must fall.
TEST(Filters, SharpenOfTheColourFormatsKeepsGreyGreyBordersAndSpareBits) {
    for (int32_t format : test::kColourFormats) {
        SCOPED_TRACE(test::FormatName(format));
        Picture p = MakePicture(format, 5, 5, 2);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                Components c = ReadColour(format, p.Pixel(x, y));
                c.b = c.g = c.r = (x == 2 && y == 2) ? 160 : 64;
                WriteColour(format, p.Pixel(x, y), c);
            }
        const Picture before = p;
        Sharpen(p.Data(), p.format, p.width, p.rows, p.pitch, 28);
        const Components centre = ReadColour(format, p.Pixel(2, 2));
        EXPECT_GT(centre.r, 160);
        EXPECT_LE(std::abs(centre.r - centre.g), 8);
        EXPECT_LE(std::abs(centre.r - centre.b), 8);
        // Pixel (1, 2) is an inner neighbour of the bright centre, so it is pushed below the
        // background.
        EXPECT_LT(ReadColour(format, p.Pixel(1, 2)).g, 64);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                const Components was =
                    ReadColour(format, before.bytes.data() + y * p.pitch + x * test::PixelBytes(format));
                EXPECT_EQ(ReadColour(format, p.Pixel(x, y)).spare, was.spare);
                if (x == 0 || y == 0 || x == 4 || y == 4) {
                    EXPECT_EQ(ReadColour(format, p.Pixel(x, y)), was);
                }
            }
    }
}

TEST(Filters, SharpenRebuildsAColourPixelFromItsNewLumaAndItsOwnChroma) {
    // Centre B,G,R 60,180,100 (Y 142) among grey 64 (Y 63: 63.99... truncated): S = 646, m = 71, d = 71;
    // level 28: 71 + 71 x 60 / 32 = 204; Cb 79.5..., Cr 131.8... give B 121, G 241, R 161.
    for (int32_t format : {64, 512}) {
        Picture p = MakePicture(format, 3, 3, 1);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                Components c = ReadColour(format, p.Pixel(x, y));
                const bool centre = x == 1 && y == 1;
                c.b = centre ? 60 : 64, c.g = centre ? 180 : 64, c.r = centre ? 100 : 64;
                WriteColour(format, p.Pixel(x, y), c);
            }
        // Read before sharpening so that the spare bits can be required unchanged in the rebuilt
        // pixel.
        const int spare = ReadColour(format, p.Pixel(1, 1)).spare;
        Sharpen(p.Data(), p.format, p.width, p.rows, p.pitch, 28);
        EXPECT_EQ(ReadColour(format, p.Pixel(1, 1)), (Components{121, 241, 161, spare}))
            << test::FormatName(format);
    }
}

// On a flat picture every pixel equals its neighbourhood mean, so the difference is 0 and even
// level 127 must change nothing.
TEST(Filters, SharpenOfAFlatPictureChangesNothing) {
    for (int32_t format : {4, 8, 16, 64, 512, 1024, 2048}) {
        Picture p = MakePicture(format, 6, 5, 2);
        // For format 4 the whole buffer is filled, padding and the extra planes included, so any
        // byte the filter read as a neighbour is also 100.
        if (format == 4) std::memset(p.Data(), 100, p.pitch * p.rows);
        // The loop condition skips format 4, which the memset above already handled.
        for (int y = 0; format != 4 && y < p.rows; ++y)
            for (int x = 0; x < p.width; ++x) {
                if (format == 8 || format == 16) {
                    p.Pixel(x, y)[format == 8 ? 0 : 1] = 100;
                } else {
                    Components c = ReadColour(format, p.Pixel(x, y));
                    c.b = 40, c.g = 200, c.r = 120;
                    WriteColour(format, p.Pixel(x, y), c);
                }
            }
        const Picture before = p;
        Sharpen(p.Data(), p.format, p.width, p.rows, p.pitch, 127);
        EXPECT_EQ(p, before) << test::FormatName(format);
    }
}

// Codes that are not pixel formats, including a negative one, must leave the picture as it was.
TEST(Filters, UnknownCodesAndPicturesThatDoNotFitTheirPitchPassThrough) {
    for (const NamedFilter& filter : kFilters) {
        SCOPED_TRACE(filter.name);
        for (int32_t format : {0, 1, 2, 32, 128, 256, 4096, -64}) {
            Picture p = MakePicture(format, 4, 3, 0, 0, 7);
            const Picture before = p;
            filter.apply(p);
            EXPECT_EQ(p, before) << test::FormatName(format);
        }
        if (std::strcmp(filter.name, "Sharpen") != 0) {  // the planar code is Sharpen's alone
            Picture p = MakePicture(4, 4, 3, 0, 8);
            const Picture before = p;
            filter.apply(p);
            EXPECT_EQ(p, before) << "planar";
        }
        // A copy whose pitch is one byte short of the row must be left unchanged, and so must one
        // whose width is 0.
        for (int32_t format : test::kPixelFormats) {  // a pitch shorter than the row, and empty pictures
            Picture p = MakePicture(format, 4, 3);
            const Picture before = p;
            Picture shortPitch = p;
            shortPitch.pitch -= 1;
            filter.apply(shortPitch);
            // Only the bytes are compared, since the copy's pitch or width field was changed on
            // purpose.
            EXPECT_EQ(shortPitch.bytes, before.bytes) << test::FormatName(format);
            Picture empty = p;
            empty.width = 0;
            filter.apply(empty);
            EXPECT_EQ(empty.bytes, before.bytes);
        }
    }
}

}  // namespace
}  // namespace kestrel
