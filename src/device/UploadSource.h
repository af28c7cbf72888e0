#pragma once

#include <QByteArray>
#include <QString>

// The local file an upload sends, opened once and checked to be a regular file: the libraries would block the
// worker for good on a named pipe and send a socket or a device node as an empty file that counts as done.
// The check is made before opening, so that opening cannot block, and again on what was opened, so that a
// file swapped in between is caught; the library is then handed what was opened, never the name again.
class UploadSource {
public:
    explicit UploadSource(const QString& path);
    ~UploadSource();
    UploadSource(const UploadSource&) = delete;
    UploadSource& operator=(const UploadSource&) = delete;

    // Null when the file can be sent; otherwise why it is skipped or cannot be read.
    static QString refusal(const QString& path);
    QString refusal() const { return m_refusal; }
    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }
    quint64 size() const { return m_size; }
    // A path that opens the file already opened, for a library that takes a path only.
    QByteArray reopenPath() const;

private:
    int m_descriptor = -1;
    quint64 m_size = 0;
    QString m_refusal;
};
