// The PTP/MTP numbers the virtual player speaks, named as libmtp's ptp.h names them without the PTP_xx_ and
// MTP_ prefixes: PTP_OC_GetObjectInfo is OC::GetObjectInfo, PTP_OC_MTP_GetObjPropList is OC::GetObjPropList,
// PTP_RC_MTP_Invalid_ObjectPropCode is RC::Invalid_ObjectPropCode. Only the codes the player uses are here.
#pragma once

#include <cstdint>

namespace testbed::mtp {

// Container types of the USB transport.
namespace Container {
// handleCommand stalls the OUT pipe on other types. During a pending data phase that has received
// nothing, bulkOut also looks for this type to notice a host that has moved on to a new command.
inline constexpr std::uint16_t Command = 0x0001;
// Used in both directions; from the host it must repeat the operation code and transaction id of
// the command it belongs to.
inline constexpr std::uint16_t Data = 0x0002;
inline constexpr std::uint16_t Response = 0x0003;
// Travels on the interrupt endpoint, queued apart from the bulk containers.
inline constexpr std::uint16_t Event = 0x0004;
} // namespace Container

// Class requests of the USB still image class, on the control endpoint.
namespace ClassRequest {
// Carries six bytes: EC::CancelTransaction as 16 bits, then the 32-bit id of the transaction to
// give up.
inline constexpr std::uint8_t CancelRequest = 0x64;
inline constexpr std::uint8_t DeviceResetRequest = 0x66;
inline constexpr std::uint8_t GetDeviceStatus = 0x67;
} // namespace ClassRequest

// Operation codes.
namespace OC {
inline constexpr std::uint16_t GetDeviceInfo = 0x1001;
inline constexpr std::uint16_t OpenSession = 0x1002;
inline constexpr std::uint16_t CloseSession = 0x1003;
inline constexpr std::uint16_t GetStorageIDs = 0x1004;
inline constexpr std::uint16_t GetStorageInfo = 0x1005;
inline constexpr std::uint16_t GetNumObjects = 0x1006;
inline constexpr std::uint16_t GetObjectHandles = 0x1007;
inline constexpr std::uint16_t GetObjectInfo = 0x1008;
inline constexpr std::uint16_t GetObject = 0x1009;
inline constexpr std::uint16_t DeleteObject = 0x100B;
inline constexpr std::uint16_t SendObjectInfo = 0x100C;
// Names no handle: the data goes to the object that the last successful SendObjectInfo or
// SendObjectPropList created.
inline constexpr std::uint16_t SendObject = 0x100D;
inline constexpr std::uint16_t GetDevicePropDesc = 0x1014;
inline constexpr std::uint16_t GetDevicePropValue = 0x1015;
inline constexpr std::uint16_t SetDevicePropValue = 0x1016;
// Offset and length arrive as 32-bit parameters, and the response returns the count really sent.
inline constexpr std::uint16_t GetPartialObject = 0x101B;
inline constexpr std::uint16_t GetObjectPropsSupported = 0x9801;
inline constexpr std::uint16_t GetObjectPropDesc = 0x9802;
inline constexpr std::uint16_t GetObjectPropValue = 0x9803;
inline constexpr std::uint16_t SetObjectPropValue = 0x9804;
// This operation and the two list operations below are advertised according to separate store
// options.
inline constexpr std::uint16_t GetObjPropList = 0x9805;
inline constexpr std::uint16_t SetObjPropList = 0x9806;
inline constexpr std::uint16_t SendObjectPropList = 0x9808;
inline constexpr std::uint16_t GetObjectReferences = 0x9810;
inline constexpr std::uint16_t SetObjectReferences = 0x9811;
} // namespace OC

// Response codes.
namespace RC {
inline constexpr std::uint16_t OK = 0x2001;
inline constexpr std::uint16_t GeneralError = 0x2002;
inline constexpr std::uint16_t SessionNotOpen = 0x2003;
// Answered when the id is not exactly one above the last one used in the session.
inline constexpr std::uint16_t InvalidTransactionID = 0x2004;
inline constexpr std::uint16_t OperationNotSupported = 0x2005;
inline constexpr std::uint16_t InvalidStorageId = 0x2008;
inline constexpr std::uint16_t InvalidObjectHandle = 0x2009;
inline constexpr std::uint16_t DevicePropNotSupported = 0x200A;
inline constexpr std::uint16_t InvalidObjectFormatCode = 0x200B;
inline constexpr std::uint16_t StoreFull = 0x200C;
inline constexpr std::uint16_t ObjectWriteProtected = 0x200D;
inline constexpr std::uint16_t AccessDenied = 0x200F;
inline constexpr std::uint16_t NoValidObjectInfo = 0x2015;
// Serves as an operation's response and also as the status GetDeviceStatus reports for a while
// after a cancel.
inline constexpr std::uint16_t DeviceBusy = 0x2019;
inline constexpr std::uint16_t InvalidParentObject = 0x201A;
inline constexpr std::uint16_t InvalidDevicePropValue = 0x201C;
inline constexpr std::uint16_t InvalidParameter = 0x201D;
inline constexpr std::uint16_t SessionAlreadyOpened = 0x201E;
inline constexpr std::uint16_t Invalid_ObjectPropCode = 0xA801;
inline constexpr std::uint16_t Invalid_ObjectProp_Value = 0xA803;
inline constexpr std::uint16_t Invalid_ObjectReference = 0xA804;
inline constexpr std::uint16_t Invalid_Dataset = 0xA806;
inline constexpr std::uint16_t Specification_By_Group_Unsupported = 0xA807;
// Also the answer to a whole-store listing when the store's options do not allow one.
inline constexpr std::uint16_t Specification_By_Depth_Unsupported = 0xA808;
inline constexpr std::uint16_t Object_Too_Large = 0xA809;
} // namespace RC

// Event codes.
namespace EC {
// Goes both ways: the host puts it in a cancel request, and the player sends it as an event when a
// partly read data phase was cancelled.
inline constexpr std::uint16_t CancelTransaction = 0x4001;
inline constexpr std::uint16_t ObjectAdded = 0x4002;
inline constexpr std::uint16_t ObjectRemoved = 0x4003;
inline constexpr std::uint16_t StoreAdded = 0x4004;
inline constexpr std::uint16_t StoreRemoved = 0x4005;
inline constexpr std::uint16_t DevicePropChanged = 0x4006;
inline constexpr std::uint16_t ObjectInfoChanged = 0x4007;
inline constexpr std::uint16_t StorageInfoChanged = 0x400C;
} // namespace EC

// Object format codes.
namespace OFC {
inline constexpr std::uint16_t Undefined = 0x3000;
// Folders; formatAccepted takes this format even when a configured format list leaves it out.
inline constexpr std::uint16_t Association = 0x3001;
inline constexpr std::uint16_t Text = 0x3004;
inline constexpr std::uint16_t WAV = 0x3008;
inline constexpr std::uint16_t MP3 = 0x3009;
inline constexpr std::uint16_t EXIF_JPEG = 0x3801;
inline constexpr std::uint16_t GIF = 0x3807;
inline constexpr std::uint16_t PNG = 0x380B;
inline constexpr std::uint16_t WMA = 0xB901;
inline constexpr std::uint16_t OGG = 0xB902;
inline constexpr std::uint16_t AAC = 0xB903;
inline constexpr std::uint16_t AudibleCodec = 0xB904;
inline constexpr std::uint16_t FLAC = 0xB906;
inline constexpr std::uint16_t MP4 = 0xB982;
inline constexpr std::uint16_t AbstractAudioAlbum = 0xBA03;
inline constexpr std::uint16_t AbstractAudioVideoPlaylist = 0xBA05;
// Has no kind of its own, so kindForFormat makes it a plain file, unlike
// AbstractAudioVideoPlaylist. The default playback formats leave it out.
inline constexpr std::uint16_t M3UPlaylist = 0xBA11;
inline constexpr std::uint16_t MSWordDocument = 0xBA83;
} // namespace OFC

// Object property codes.
namespace OPC {
inline constexpr std::uint16_t StorageID = 0xDC01;
inline constexpr std::uint16_t ObjectFormat = 0xDC02;
inline constexpr std::uint16_t ProtectionStatus = 0xDC03;
// Sent as 64 bits, so it gives the true size where the 32-bit ObjectInfo field is capped at
// 0xFFFFFFFF.
inline constexpr std::uint16_t ObjectSize = 0xDC04;
inline constexpr std::uint16_t ObjectFileName = 0xDC07;
inline constexpr std::uint16_t DateModified = 0xDC09;
inline constexpr std::uint16_t ParentObject = 0xDC0B;
inline constexpr std::uint16_t Name = 0xDC44;
inline constexpr std::uint16_t Artist = 0xDC46;
// A set is accepted and dropped; reading it gives 0.
inline constexpr std::uint16_t NonConsumable = 0xDC4F;
inline constexpr std::uint16_t RepresentativeSampleFormat = 0xDC81;
inline constexpr std::uint16_t RepresentativeSampleSize = 0xDC82;
inline constexpr std::uint16_t RepresentativeSampleHeight = 0xDC83;
inline constexpr std::uint16_t RepresentativeSampleWidth = 0xDC84;
// Left out of GetObjPropList replies unless the host asks for this very code.
inline constexpr std::uint16_t RepresentativeSampleData = 0xDC86;
inline constexpr std::uint16_t Duration = 0xDC89;
inline constexpr std::uint16_t Rating = 0xDC8A;
inline constexpr std::uint16_t Track = 0xDC8B;
inline constexpr std::uint16_t Genre = 0xDC8C;
inline constexpr std::uint16_t UseCount = 0xDC91;
inline constexpr std::uint16_t Composer = 0xDC96;
// Just the year is stored: 1997 is sent as "19970101T000000", and a date from the host keeps its
// first four characters.
inline constexpr std::uint16_t OriginalReleaseDate = 0xDC99;
inline constexpr std::uint16_t AlbumName = 0xDC9A;
inline constexpr std::uint16_t AlbumArtist = 0xDC9B;
inline constexpr std::uint16_t SampleRate = 0xDE93;
inline constexpr std::uint16_t NumberOfChannels = 0xDE94;
inline constexpr std::uint16_t AudioBitRate = 0xDE9A;
} // namespace OPC

// Device property codes.
namespace DPC {
inline constexpr std::uint16_t BatteryLevel = 0x5001;
inline constexpr std::uint16_t DeviceFriendlyName = 0xD402;
} // namespace DPC

// Property description form flags (PTP_DPFF_* and PTP_OPFF_*, the same numbers).
namespace FormFlag {
inline constexpr std::uint8_t None = 0x00;
// Followed by minimum, maximum and step, written in the property's own type.
inline constexpr std::uint8_t Range = 0x01;
inline constexpr std::uint8_t Enumeration = 0x02;
} // namespace FormFlag

// StorageInfo fields.
inline constexpr std::uint16_t ST_FixedRAM = 0x0003;
inline constexpr std::uint16_t FST_GenericHierarchical = 0x0002;
// createObject refuses an object on such a storage once its announced size reaches 0xFFFFFFFF.
inline constexpr std::uint16_t FST_DCF = 0x0003;
inline constexpr std::uint16_t AC_ReadWrite = 0x0000;
// ObjectInfo association type of a folder.
inline constexpr std::uint16_t AT_GenericFolder = 0x0001;
// DeviceInfo vendor extension id.
inline constexpr std::uint32_t VENDOR_MICROSOFT = 0x00000006;

// Parameter values of GetObjectHandles, GetObjPropList and DeleteObject.
inline constexpr std::uint32_t GOH_ALL_STORAGE = 0xFFFFFFFF; // every storage
// As a listing filter this keeps objects whose parent is 0, while a parent of 0 filters nothing.
// For a new object both values mean the root.
inline constexpr std::uint32_t GOH_ROOT_PARENT = 0xFFFFFFFF; // parent: the root only
inline constexpr std::uint32_t HANDLER_SPECIAL = 0xFFFFFFFF; // handle: every object; property and depth: all
inline constexpr std::uint32_t HANDLER_ROOT = 0x00000000;

} // namespace testbed::mtp
