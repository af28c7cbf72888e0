#pragma once

#include <QString>

// Lets go of a player that the desktop's MTP volume monitor (GVfs) holds, as its file manager's eject does:
// "gio mount -u" of the player's mtp:// mount. The mount is found in gio's own list by the player's place on
// the bus or its serial number, never from a text the user gave.
class DesktopMountRelease {
public:
    // The mtp:// location of the player in the lines of "gio mount -l": GVfs names it "[usb:BBB,DDD]" or by
    // the udev serial ("Vendor_Model_SERIAL"). Empty when no mount there is the player's.
    static QString mountLocation(const QString& listing, int busNumber, int address, const QString& serial);

    // Runs gio (found on PATH) to unmount the player's mount; worker thread, as it waits for the program.
    // True when gio said it did; otherwise `error` says why.
    static bool release(int busNumber, int address, const QString& serial, QString& error);
};
