// The skin's picture references: "kind|value|...|" in the single and the multi-state form, the
// resource number of a "#ID" value, and loading a single-form reference that names a picture file.
#include <QImage>
#include <QString>
#include <cstdlib>

#include "fuzz_support.h"
#include "skin_image.h"

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    return {"1|#101|",
            "2|play.bmp|play_h.bmp|play_d.bmp|play_x.bmp|mask.bmp|",
            "0|#0|",
            "3|name|x",
            "1|#65537|",
            "||||||||",
            "1|../../etc/passwd|"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int count : {1, kestrel::kButtonImageFields}) {
        const kestrel::ImageReference reference = kestrel::ImageReference::parse(text, count);
        if (reference.values.size() != count) std::abort();
        for (const QString& value : reference.values) (void)kestrel::ResourceNumber(value);
    }
    if (kestrel::SplitReferenceFields(text, 6).size() > 6) std::abort();
    // Resources of a root that holds nothing, and files relative to a folder that holds nothing.
    QImage image;
    (void)kestrel::LoadSkinImage(text, &image, QString::fromStdString(kestrel::fuzz::PrivateFolder()));
    return 0;
}
