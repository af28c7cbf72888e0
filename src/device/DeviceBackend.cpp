#include "device/DeviceBackend.h"

#include "device/NJB.h"

QString DeviceBackend::pendingErrors() {
    return hasPendingErrors() ? takeErrors() : QString();
}

QString DeviceBackend::readAlbums(AlbumList&) {
    return QString();
}

bool DeviceBackend::writeAlbum(const Album::MTPAlbumFields&, bool, quint32&, QString&) {
    return false;
}

bool DeviceBackend::deleteAlbum(quint32) {
    return false;
}

bool DeviceBackend::sendAlbumArt(quint32, QByteArray&, quint32, quint32) {
    return false;
}

bool DeviceBackend::playerWasLost() {
    return m_device.playerWasLost();
}

std::atomic<bool>& DeviceBackend::cancelFlag() {
    return m_device.m_cancelCurrentTransaction;
}
