// The main window's volume controls: volume - and +, the slider, the indicator and mute. Their logic is
// VolumeControl's; this file shows it on the widgets.
#include <QSignalBlocker>

#include "player_dialog.h"
#include "skin_button.h"
#include "skin_slider.h"

namespace kestrel {

void PlayerDialog::DressVolumeState(int pictureCount) {
    volume_.Start(extendedMode_, pictureCount);
    ShowVolumeState();
}

void PlayerDialog::ShowVolumeState() {
    {
        const QSignalBlocker quiet(volumeSlider_);  // only the user's moves set a volume
        volumeSlider_->setValue(volume_.SliderPosition());
    }
    if (volume_.HasPictures() && std::size_t(volume_.PictureIndex()) < volumeImages_.size())
        volumeImage_->setPixmap(QPixmap::fromImage(volumeImages_[std::size_t(volume_.PictureIndex())]));
}

void PlayerDialog::OnVolumeCommand(int id) {
    switch (id) {
        case kVolumeMinus:
        case kVolumePlus:
            if (volume_.Step(id == kVolumePlus ? 1 : -1)) ShowVolumeState();
            return;
        case kMute:
            volume_.SetMute(Button(kMute)->skinChecked());
            return;
        default:
            return;
    }
}

void PlayerDialog::OnVolumeSliderMoved(int position) {
    if (exiting_) return;
    volume_.SliderMoved(position);
    ShowVolumeState();
}

}  // namespace kestrel
