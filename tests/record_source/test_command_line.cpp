/*
 * Tests the two parsers of the player's command line. ParseCommandLineText scans one text for /lib
 * and /par, each followed by a quoted value. ParseCommandLine instead takes each option and its
 * value as whole, separate arguments, and reports overlong values through its status.
 * Parameterised tables run their rows through one test body each: the first occurrence of an
 * option wins, and an option left without a value leaves its field as it was. A last test checks
 * that the message for a status carries nothing of the refused parameter.
 */
#include <gtest/gtest.h>

#include "command_line.h"

namespace kestrel {
namespace {

// One row for the text parser: a readable name, the input text, and the path and parameter
// expected afterwards; "untouched" means the parser must not have written that field.
struct TextCase {
    const char* name;
    const char* text;
    const char* path;       // expected plug-in path
    const char* parameter;  // expected open parameter
};

class TextRule : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextRule, ParsesTheWholeCommandLineText) {
    const TextCase& c = GetParam();
    PlayerCommandLine line;
    // Both fields start as "untouched", so a row can tell a field the parser never wrote from one
    // it set to an empty string, as in the empty par row.
    line.pluginPath = "untouched";
    line.openParameter = "untouched";
    // Every row expects Ok, even for an unclosed quote or an empty text, so a row can only show
    // its outcome through the two fields.
    EXPECT_EQ(ParseCommandLineText(c.text, line), CommandLineStatus::Ok);
    EXPECT_EQ(line.pluginPath, c.path);
    EXPECT_EQ(line.openParameter, c.parameter);
}

// Each option name is followed by two characters that are skipped unchecked (a blank and the
// opening quote in the first row), and the value runs to the next quote; so "/libXY/a.so\"" yields
// /a.so, while a value with no closing quote, or an option with nothing after it, sets nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRule,
    ::testing::Values(
        TextCase{"both", R"(/lib "/opt/k/libppi.so" /par "x")", "/opt/k/libppi.so", "x"},
        TextCase{"lib without closing quote", R"(/lib "/opt/k/libppi.so)", "untouched", "untouched"},
        TextCase{"empty par", R"(/par "")", "untouched", ""},
        TextCase{"characters after the option not examined", R"(/libXY/a.so" /parXYp")", "/a.so", "p"},
        TextCase{"first occurrence wins", R"(/lib "a" /lib "b" /par "1" /par "2")", "a", "1"},
        TextCase{"option at the very end", "/lib", "untouched", "untouched"},
        TextCase{"null-free empty text", "", "untouched", "untouched"}),
    [](const auto& info) {
        std::string name = info.param.name;
        // Test names may hold only letters, digits and underscores, so every other character of
        // the row's name becomes '_': "lib without closing quote" becomes
        // lib_without_closing_quote.
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// A null text counts as nothing to parse: the status is still Ok and the preset values p and q
// survive.
TEST(TextRule, NullTextLeavesBothUntouched) {
    PlayerCommandLine line{"p", "q"};
    EXPECT_EQ(ParseCommandLineText(nullptr, line), CommandLineStatus::Ok);
    EXPECT_EQ(line.pluginPath, "p");
    EXPECT_EQ(line.openParameter, "q");
}

// One row for the argument-vector parser, with the status it must return; here the fields start
// empty, so an expected "" means the field was never set.
struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    std::string path;
    std::string parameter;
    CommandLineStatus status;
};

class ArgumentVector : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ArgumentVector, OptionsAreWholeArguments) {
    const ArgsCase& c = GetParam();
    PlayerCommandLine line;
    EXPECT_EQ(ParseCommandLine(c.args, line), c.status);
    // In the refused rows both fields are expected empty, so an oversize value leaves nothing set,
    // not even the path "a" given before it in the same vector.
    EXPECT_EQ(line.pluginPath, c.path);
    EXPECT_EQ(line.openParameter, c.parameter);
}

// kLongPath is a slash plus 255 'a's, 256 bytes in all, and is refused; its substr(1) of 255 bytes
// is kept, so the path limit lies exactly between the two.
const std::string kLongPath = "/" + std::string(255, 'a');
const std::string kLongParameter(2400, 'p');

// Options count only as whole arguments, so the "/lib" inside /var/lib/x is taken as a value. One
// argument holding a whole command line still yields the unquoted values. Quoted values split over
// several arguments keep their quotes, and only the piece right after the option is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentVector,
    ::testing::Values(
        ArgsCase{"shell form",
                 {"/lib", "/usr/lib/k/libppi.so", "/par", "/srv/archive"},
                 "/usr/lib/k/libppi.so",
                 "/srv/archive",
                 CommandLineStatus::Ok},
        // "/lib" inside /usr/lib must not be taken for the option.
        ArgsCase{"lib inside a path",
                 {"/par", "/var/lib/x", "/lib", "/a.so"},
                 "/a.so",
                 "/var/lib/x",
                 CommandLineStatus::Ok},
        ArgsCase{"first occurrence wins", {"/lib", "a", "/lib", "b"}, "a", "", CommandLineStatus::Ok},
        ArgsCase{"option without value", {"/par", "x", "/lib"}, "", "x", CommandLineStatus::Ok},
        ArgsCase{"empty parameter", {"/lib", "a", "/par", ""}, "a", "", CommandLineStatus::Ok},
        ArgsCase{"whole command line in one argument",
                 {R"(/lib "C:/k/ppi.dll" /par "x")"},
                 "C:/k/ppi.dll",
                 "x",
                 CommandLineStatus::Ok},
        ArgsCase{"quoted values split over several arguments",
                 {"/lib", "\"a", "b\"", "/par", "\"x\""},
                 "\"a",
                 "\"x\"",
                 CommandLineStatus::Ok},
        ArgsCase{"no arguments", {}, "", "", CommandLineStatus::Ok},
        ArgsCase{
            "path of 256 bytes refused", {"/lib", kLongPath}, "", "", CommandLineStatus::PluginPathTooLong},
        ArgsCase{"path of 255 bytes kept",
                 {"/lib", kLongPath.substr(1)},
                 kLongPath.substr(1),
                 "",
                 CommandLineStatus::Ok},
        ArgsCase{"parameter of 2400 bytes refused",
                 {"/lib", "a", "/par", kLongParameter},
                 "",
                 "",
                 CommandLineStatus::OpenParameterTooLong}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// The refused value here begins with a user and password text, so the check searches the message
// for the word "password" and for a line break; the message must be non-empty yet contain neither.
TEST(CommandLineMessage, NeverEchoesTheParameter) {
    PlayerCommandLine line;
    const std::string secret = "user=admin;password=" + std::string(2400, 's');
    const CommandLineStatus status = ParseCommandLine({"/lib", "a", "/par", secret}, line);
    ASSERT_EQ(status, CommandLineStatus::OpenParameterTooLong);
    const std::string message = CommandLineMessage(status);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find("password"), std::string::npos);
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace kestrel
