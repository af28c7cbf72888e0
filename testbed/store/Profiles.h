// The device classes a virtual MTP player can present. A profile sets the ids, identity, extensions,
// operations, formats and behaviour switches of the class it stands for, so that the real libmtp takes the
// paths it takes on such a device (libmtp picks them from its device table by vendor/product id and from the
// extensions the device reports). testbed/README.md gives each profile's sources.
//
//   ideal            every operation, every property writable, one object-property list for the whole store
//   android          a phone in libmtp's table with its Android bug flags (Nexus 7, 18d1:4e41)
//   android-unlisted the same phone behind ids libmtp's table does not know (2a70:f00e)
//   sansa            a SanDisk Sansa Fuze (0781:74c0)
//   walkman          a Sony NWZ-E436F Walkman (054c:0385)
//   zen              a Creative ZEN (041e:4157)
//   mtpz             a Zune (045e:0710) that needs an MTPZ handshake for reads and writes
#pragma once

#include <string>
#include <vector>

namespace testbed {

class Store;

const std::vector<std::string>& mtpProfileNames();
// Sets the profile's identity and switches on an MTP store and records its name; false for an unknown name.
bool applyMtpProfile(Store& store, const std::string& name);
// The profile's own population rule: false when it cannot hold album objects.
bool mtpProfileHasAlbums(const std::string& name);

} // namespace testbed
