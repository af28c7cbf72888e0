#include "Profiles.h"

#include "mtp/MtpCodes.h"
#include "store/Store.h"

#include <algorithm>

namespace testbed {

namespace {

// What Android's MTP stack does: it claims GetObjPropList but cannot list the whole store with it, has
// neither SetObjPropList nor SendObjectPropList, takes the tags from the file through its media scanner and
// lets the host change none of them, keeps no rating and no use count, has no album objects and shows no
// storage while the screen is locked.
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
    m.ratingAndUseCount = false;
    m.protectionOnSend = false;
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

// A SanDisk Sansa of the AMS chipset generation: its GetObjPropList cannot list every object, it fails when
// an album's sample dimensions are set, it claims DateModified settable but never changes it after the send,
// and it keeps a FAT volume, whose names cannot hold \ / : * ? " < > | and whose files stay under 4 GiB.
void sansa(Store& store) {
    Identity& id = store.identity;
    id.manufacturer = "SanDisk";
    id.model = "Sansa Fuze";
    id.serialNumber = "E2008AB11D7A3C5F";
    id.deviceVersion = "01.02.26A";
    MtpOptions& m = store.mtp;
    m.wholeStorePropList = false;
    m.sampleDimensionsSettable = false;
    m.dateModifiedSettable = false;
    m.fileNames = "fat";
    for (Storage& storage : store.storages)
        storage.filesystemType = 0x0003; // DCF: files under 4 GiB
}

// A Sony NWZ Walkman: no two files of one name anywhere on the player, and no whole-store GetObjPropList.
void walkman(Store& store) {
    Identity& id = store.identity;
    id.manufacturer = "Sony";
    id.model = "WALKMAN NWZ-E436F";
    id.serialNumber = "10458B6C2D31";
    id.deviceVersion = "1.00";
    MtpOptions& m = store.mtp;
    m.vendorExtension = "microsoft.com: 1.0; sony.net/WMFU: 1.0;";
    m.wholeStorePropList = false;
    m.fileNames = "unique";
}

// A Zune: it announces MTPZ and keeps its contents to itself until the host has authenticated.
void mtpz(Store& store) {
    Identity& id = store.identity;
    id.manufacturer = "Microsoft";
    id.model = "Zune";
    id.serialNumber = "7D1A0B5C6E2F4A33";
    id.deviceVersion = "3.3";
    MtpOptions& m = store.mtp;
    m.vendorExtension = "microsoft.com: 1.0; microsoft.com/MTPZ: 1.0;";
    m.needsMtpz = true;
}

// A Creative ZEN: its GetObjPropList loses objects when asked for all of them, it fails when an album's
// sample dimensions are set, it takes album art as a JPEG of about 20 KB at most, names its playlists .zpl,
// and its library holds a limited number of files.
void zen(Store& store) {
    Identity& id = store.identity;
    id.manufacturer = "Creative Technology Ltd";
    id.model = "Creative ZEN";
    id.serialNumber = "012D4DD81A2B8C7E";
    id.deviceVersion = "1.21.02";
    MtpOptions& m = store.mtp;
    m.wholeStorePropList = false;
    m.sampleDimensionsSettable = false;
    m.maxSampleBytes = 20'480;
    m.samplesJpegOnly = true;
    m.maxFiles = 10'000;
    m.playlistExtension = ".zpl";
}

} // namespace

const std::vector<std::string>& mtpProfileNames() {
    static const std::vector<std::string> names{"ideal", "android", "android-unlisted", "sansa", "walkman",
                                                "zen",   "mtpz"};
    return names;
}

bool mtpProfileHasAlbums(const std::string& name) {
    return name.rfind("android", 0) != 0;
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
    } else if (name == "sansa") {
        // The table: "SanDisk", "Sansa Fuze", UNLOAD_DRIVER | BROKEN_MTPGETOBJPROPLIST | NO_RELEASE_INTERFACE
        // | ALWAYS_PROBE_DESCRIPTOR | BROKEN_SET_SAMPLE_DIMENSIONS | CANNOT_HANDLE_DATEMODIFIED.
        store.identity.vendorId = 0x0781;
        store.identity.productId = 0x74c0;
        sansa(store);
    } else if (name == "walkman") {
        // The table: "Sony", "NWZ-E436F", DEVICE_FLAGS_SONY_NWZ_BUGS (UNLOAD_DRIVER |
        // BROKEN_MTPGETOBJPROPLIST | UNIQUE_FILENAMES | FORCE_RESET_ON_CLOSE).
        store.identity.vendorId = 0x054c;
        store.identity.productId = 0x0385;
        walkman(store);
    } else if (name == "zen") {
        // The table: "Creative", "ZEN", 041e:4157, IGNORE_HEADER_ERRORS | BROKEN_SET_SAMPLE_DIMENSIONS |
        // BROKEN_MTPGETOBJPROPLIST_ALL.
        store.identity.vendorId = 0x041e;
        store.identity.productId = 0x4157;
        zen(store);
    } else if (name == "mtpz") {
        // The table: "Microsoft", "Zune", 045e:0710, DEVICE_FLAG_NONE.
        store.identity.vendorId = 0x045e;
        store.identity.productId = 0x0710;
        mtpz(store);
    }
    return true;
}

} // namespace testbed
