#include "Profiles.h"

#include "mtp/MtpCodes.h"
#include "store/Store.h"

#include <algorithm>

namespace testbed {

namespace {

// What Android's MTP stack does: it claims GetObjPropList but cannot list the whole store with it, has
// neither SetObjPropList nor SendObjectPropList, takes the tags from the file through its media scanner and
// lets the host change none of them, has no album objects and shows no storage while the screen is locked.
void android(Store& store) {
    Identity& id = store.identity;
    id.manufacturer = "asus";
    id.model = "Nexus 7";
    id.serialNumber = "015d2a7f3a1c0a05";
    id.deviceVersion = "1.0";
    id.friendlyName = "Nexus 7";
    MtpOptions& m = store.mtp;
    m.vendorExtension = "microsoft.com: 1.0; android.com: 1.0;";
    m.getObjectPropList = true;
    m.wholeStorePropList = false;
    m.setObjectPropList = false;
    m.sendObjectPropList = false;
    m.scannedTags = true;
    // A few milliseconds per transaction, as phones answer at USB 2.0 speed.
    m.transactionLatencyUs = 3000;
    using namespace mtp;
    m.playbackFormats = {OFC::Undefined,  OFC::Association,
                         OFC::Text,       OFC::WAV,
                         OFC::MP3,        OFC::EXIF_JPEG,
                         OFC::GIF,        OFC::PNG,
                         OFC::WMA,        OFC::OGG,
                         OFC::AAC,        OFC::FLAC,
                         OFC::MP4,        OFC::AbstractAudioVideoPlaylist,
                         OFC::M3UPlaylist};
    m.folderNames = {"Music",    "Podcasts", "Ringtones", "Alarms", "Notifications",
                     "Pictures", "Movies",   "Download",  "DCIM",   "Documents"};
}

} // namespace

const std::vector<std::string>& mtpProfileNames() {
    static const std::vector<std::string> names{"ideal", "android", "android-unlisted"};
    return names;
}

bool mtpProfileHasAlbums(const std::string& name) {
    return name == "ideal";
}

bool applyMtpProfile(Store& store, const std::string& name) {
    const auto& names = mtpProfileNames();
    if (std::find(names.begin(), names.end(), name) == names.end())
        return false;
    store.profile = name;
    if (name == "android") {
        // libmtp 1.1.20's device table: "Google Inc (for Asus)", "Nexus 7 (MTP)", DEVICE_FLAGS_ANDROID_BUGS.
        store.identity.vendorId = 0x18d1;
        store.identity.productId = 0x4e41;
        android(store);
    } else if (name == "android-unlisted") {
        // A OnePlus vendor id with a product id that is in no entry of the table (a model newer than the
        // table): libmtp finds the phone only by probing it, and takes its flags from the extensions.
        store.identity.vendorId = 0x2a70;
        store.identity.productId = 0xf00e;
        android(store);
        store.identity.manufacturer = "OnePlus";
        store.identity.model = "Phone";
    }
    return true;
}

} // namespace testbed
