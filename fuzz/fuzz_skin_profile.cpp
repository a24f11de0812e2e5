// The skin file reader: a profile text (section "UI") read from a file, its integers and texts.
#include <QString>
#include <cstdlib>

#include "fuzz_support.h"
#include "skin_profile.h"

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    return {"[UI]\r\nMainWidth=800\r\nMainTitle=\"Kestrel\"\r\nButtonPlayPos=10,20,30,40\r\n",
            "; comment\n[other]\nx=1\n[ui]\n  mainwidth = 0x1F \nMainTitle='q'\nMainHeight=-99999999999\n",
            "\xef\xbb\xbf[UI]\nMainTitle=\xe4\xb8\xad\xf0\x9f\x98\x80\nMainWidth=+12abc\n[UI]\nMainWidth=3\n",
            "[UI\nMainWidth\n=5\n[UI]\n=\n"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One path for the whole process, replaced on each run, so the profile reads only this run's
    // bytes.
    static const std::string path = kestrel::fuzz::PrivateFolder() + "/player.skin";
    if (!kestrel::fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    const kestrel::SkinProfile profile(QString::fromStdString(path));
    // Each key is read as an integer (default 7), as a string and as a raw value; the empty key is
    // included. Read text may be at most twice kSkinTextMax QString units long.
    for (const char16_t* key : {u"MainWidth", u"MainHeight", u"MainTitle", u"ButtonPlayPos", u""}) {
        (void)profile.readInt(QStringView(key), 7);
        const QString text = profile.readString(QStringView(key), u"default");
        if (text.size() > 2 * kestrel::kSkinTextMax) std::abort();
        (void)profile.value(QStringView(key));
    }
    // The integer and cut rules on the raw text as well.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)kestrel::ParseSkinInt(text, 0);
    // The cut count runs from 0 to 63, and what is kept must be a prefix of the original text.
    const QString cut = kestrel::CutToCharacters(text, int(size % 64));
    if (!text.startsWith(cut)) std::abort();
    return 0;
}
