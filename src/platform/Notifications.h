#pragma once

#include <QString>

// The names of the notifications the program posts through the notification centre.
namespace Notifications {
// The device object has connected to a player / has dropped its connection (also when the player left).
inline const QString connected = QStringLiteral("PelrinConnected");
inline const QString disconnected = QStringLiteral("PelrinDisconnected");
// The player's track list changed (an upload, a deletion, a re-read).
inline const QString trackListModified = QStringLiteral("PelrinTrackListModified");
// A queued task starts (the object is the task) / has completed (the object is its result).
inline const QString taskStarting = QStringLiteral("PelrinTaskStarting");
inline const QString taskComplete = QStringLiteral("PelrinTaskComplete");
// The application is about to quit.
inline const QString appTerminating = QStringLiteral("PelrinAppTerminating");
} // namespace Notifications
