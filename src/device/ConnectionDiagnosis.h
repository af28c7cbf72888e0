#pragma once

#include <QString>

#include <mutex>

// Why a connect found no player: looks at the USB bus, the player's device node and the processes that hold
// it, and says what the user can do. It opens the player for a moment to tell the causes apart, asks for no
// privilege and touches no other process.
class ConnectionDiagnosis {
public:
    enum class Cause {
        NoSupportedDevice, // nothing the libraries could drive is plugged in
        NodeNotWritable,   // a player is there, but this user may not open its device node
        ClaimedElsewhere,  // a player is there, but another process holds it
        NoAnswer,          // a player is there and free, but did not answer the library
    };

    ConnectionDiagnosis();

    // Where the device nodes and the process table are; /dev/bus/usb and /proc unless a test says otherwise.
    void setRoots(const QString& deviceNodeRoot, const QString& procRoot);
    QString deviceNodeRoot() const;

    // Looks at the bus now and answers the cause; text() then names it with the fix. Worker thread.
    Cause diagnose();
    Cause cause() const { return m_cause; }
    QString text() const { return m_text; }

    // The player another process holds, after a diagnosis of ClaimedElsewhere: where it sits, its serial
    // number (empty when it gave none), and whether the holder is the desktop's MTP volume monitor, which the
    // desktop itself can make let go.
    struct Holder {
        int busNumber = -1;
        int address = -1;
        QString serial;
        bool desktopVolumeMonitor = false;
    };
    Holder holder() const { return m_holder; }

    // What a connect that did open a player tells: a phone that shows no storage until it is unlocked, and a
    // player that lists but takes no writes.
    static QString lockedPhoneText();
    static QString readOnlyPlayerText();

    // The node of the device at bus number and address, as /dev/bus/usb/BBB/DDD.
    QString deviceNode(int busNumber, int address) const;
    // The processes (as "name (process N)") that have the file open, by their /proc/N/fd links.
    QStringList processesHolding(const QString& path) const;

private:
    mutable std::mutex m_rootsLock;
    QString m_deviceNodeRoot;
    QString m_procRoot;
    Cause m_cause = Cause::NoSupportedDevice;
    QString m_text;
    Holder m_holder;
};
