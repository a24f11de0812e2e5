// The control table against the skin key catalogue: every control's keys exist with the type its kind
// reads, the table and the catalogue name the same buttons, and no window holds an id or a prefix twice.
#include <gtest/gtest.h>

#include <QSet>
#include <QString>
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "control_table.h"
#include "res_string.h"
#include "skin_catalogue.h"

namespace kestrel {
namespace {

// The keys a control of this kind reads after its prefix, with their types.
std::vector<std::pair<const char*, SkinKeyType>> KeysOfKind(ControlKind kind) {
    using T = SkinKeyType;
    switch (kind) {
        case ControlKind::Button:
        case ControlKind::RepeatButton:
        case ControlKind::CheckStyle:
            return {{"_x", T::Integer}, {"_y", T::Integer}, {"_image", T::ButtonImages}};
        case ControlKind::Slider:
            return {{"_x", T::Integer},
                    {"_y", T::Integer},
                    {"_back", T::Image},
                    {"_thumb", T::Image},
                    {"_thumb_mask", T::Image}};
        case ControlKind::Picture:
            return {{"_x", T::Integer}, {"_y", T::Integer}, {"_count", T::Integer}, {"_0", T::Image}};
        case ControlKind::ReadOut:
            return {{"_x", T::Integer},          {"_y", T::Integer},           {"_cx", T::Integer},
                    {"_cy", T::Integer},         {"_font_name", T::FontName},  {"_font_height", T::Integer},
                    {"_font_width", T::Integer}, {"_font_weight", T::Integer}, {"_text_color", T::Colour},
                    {"_back_color", T::Colour}};
        case ControlKind::Area:
            return {{"_x", T::Integer}, {"_y", T::Integer}, {"_cx", T::Integer}, {"_cy", T::Integer}};
    }
    return {};
}

TEST(ControlTable, EveryControlsKeysAreInTheSkinCatalogueWithTheTypeItsKindReads) {
    for (const ControlInfo& control : kControls) {
        ASSERT_NE(control.prefix, nullptr) << control.id;
        for (const auto& [suffix, type] : KeysOfKind(control.kind)) {
            const QString key = QString::fromLatin1(control.prefix) + QString::fromLatin1(suffix);
            const SkinKeyInfo* info = FindSkinKey(key);
            ASSERT_NE(info, nullptr) << key.toStdString();
            EXPECT_EQ(info->type, type) << key.toStdString();
        }
    }
}

TEST(ControlTable, NamesTheSameButtonsAsTheSkinCatalogueInItsOrder) {
    std::vector<QString> fromTable;
    for (const ControlInfo& control : kControls)
        if (control.IsButton()) fromTable.push_back(QString::fromLatin1(control.prefix));
    std::vector<QString> fromCatalogue;
    for (const char* prefix : SkinButtonPrefixes()) fromCatalogue.push_back(QString::fromLatin1(prefix));
    EXPECT_EQ(fromTable, fromCatalogue);
}

TEST(ControlTable, NoIdOrPrefixTwiceInAWindowAndEveryControlShownInSomeMode) {
    QSet<QString> prefixes;
    for (const ControlInfo& control : kControls) {
        EXPECT_FALSE(prefixes.contains(QString::fromLatin1(control.prefix).toLower())) << control.prefix;
        prefixes.insert(QString::fromLatin1(control.prefix).toLower());
        EXPECT_TRUE(control.classic != ControlWindow::None || control.extended != ControlWindow::None)
            << control.id;
    }
    for (SkinMode mode : {SkinMode::Classic, SkinMode::Extended}) {
        std::set<std::pair<ControlWindow, int>> seen;
        for (const ControlInfo& control : kControls) {
            const ControlWindow window = control.WindowIn(mode);
            if (window == ControlWindow::None) continue;
            EXPECT_TRUE(seen.insert({window, control.id}).second) << control.id << " twice in one window";
        }
    }
    // A window the control is created in for either mode finds exactly this row.
    for (const ControlInfo& control : kControls)
        for (ControlWindow window : {control.classic, control.extended})
            if (window != ControlWindow::None) {
                EXPECT_EQ(FindControl(control.id, window), &control) << control.id;
            }
}

TEST(ControlTable, TooltipsHaveTextAndShortcutsBelongToButtons) {
    std::map<int, std::vector<int>> controlsOfKey;
    for (const ControlInfo& control : kControls) {
        if (control.tooltip != 0) {
            EXPECT_FALSE(LoadResString(control.tooltip).empty()) << control.id;
        }
        for (int key : control.keys) {
            if (key == 0) continue;
            EXPECT_TRUE(control.IsButton()) << control.id;
            controlsOfKey[key].push_back(control.id);
        }
    }
    // No key is shared: a window-wide shortcut that two rows claim would be ambiguous, and a key command
    // on a control's key would never be reached.
    for (const KeyCommand& command : kKeyCommands) controlsOfKey[command.key].push_back(command.id);
    for (const auto& [key, ids] : controlsOfKey) EXPECT_EQ(ids.size(), 1u) << "key " << key;
    EXPECT_TRUE(controlsOfKey.count(Qt::Key_Space)) << "Space plays and stops";
}

// The key help lists every key with what it does, in the three languages.
TEST(ControlTable, EveryKeyCommandAndListedKeyNamesWhatItDoesInTheThreeLanguages) {
    auto textOf = [](const KeyCommand& command, Language language) {
        if (command.text != 0) return LoadResString(command.text, language);
        for (const ControlInfo& control : kControls)
            if (control.id == command.id && control.tooltip != 0)
                return LoadResString(control.tooltip, language);
        return std::string();
    };
    for (Language language : {Language::Eng, Language::Chs, Language::Cht}) {
        for (const KeyCommand& command : kKeyCommands)
            EXPECT_FALSE(textOf(command, language).empty()) << command.id << " language " << int(language);
        for (const ListedKey& key : kListedKeys)
            EXPECT_FALSE(LoadResString(key.text, language).empty())
                << key.key << " language " << int(language);
    }
}

// Every button of the window and its pop-ups names a tooltip, and each language has its own text for it.
TEST(ControlTable, EveryButtonHasATooltipInTheThreeLanguages) {
    auto hasNonAscii = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    for (const ControlInfo& control : kControls) {
        if (!control.IsButton()) continue;
        ASSERT_NE(control.tooltip, 0) << control.prefix;
        EXPECT_FALSE(LoadResString(control.tooltip, Language::Eng).empty()) << control.prefix;
        for (Language language : {Language::Chs, Language::Cht})
            EXPECT_TRUE(hasNonAscii(LoadResString(control.tooltip, language)))
                << control.prefix << " language " << int(language);
    }
}

}  // namespace
}  // namespace kestrel
