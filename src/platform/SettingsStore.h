#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

// The per-user key-value store (QSettings, organisation and application "Pelrin"). Registered defaults are
// kept in memory and answer for keys that have no stored value; they are never written to the store.
// Typed reads follow the store's rules: a missing or unsuitable value reads as false, 0 or null.
// Safe for use from several threads.
class SettingsStore {
public:
    static SettingsStore& standard();

    // A store on a settings file of its own (tests).
    explicit SettingsStore(const QString& fileName);
    SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    void registerDefaults(const QVariantMap& defaults);

    QVariant objectForKey(const QString& key) const; // the stored value, else the default, else null
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    quint64 unsignedIntegerForKey(const QString& key) const;
    float floatForKey(const QString& key) const;
    QString stringForKey(const QString& key) const; // null when there is no text

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setUnsignedInteger(const QString& key, quint64 value);
    void setFloat(const QString& key, float value);
    void setString(const QString& key, const QString& value);
    bool hasStoredValue(const QString& key) const;

    // Saved window geometry, kept beside the settings under the frame's name.
    QByteArray frame(const QString& name) const;
    void setFrame(const QString& name, const QByteArray& geometry);

    void sync();
    // The first error met reading or writing the settings file (QSettings keeps it, and writes nothing over a
    // file it could not read), and the file's path to name it.
    QSettings::Status status() const;
    QString fileName() const;

private:
    mutable std::mutex m_mutex;
    QSettings m_settings;
    QVariantMap m_defaults;
};
