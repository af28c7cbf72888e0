/*
 * Typed reads fetch a variant through objectForKey(), which prefers the stored value to the
 * registered default, and then convert it. Setters write straight to QSettings, so a value once
 * set hides its default. One mutex guards both the settings and the defaults; it is not recursive,
 * so the typed readers must not hold it when they call objectForKey().
 */
#include "platform/SettingsStore.h"

using namespace Qt::StringLiterals;

namespace {

// Values come back from the settings file as text; booleans may have been written as numbers or words.
bool readBool(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        if (text == "true"_L1 || text == "yes"_L1)
            return true;
        bool isNumber = false;
        const double number = text.toDouble(&isNumber);
        // Text that is neither an accepted word nor a number is false: "1" and "0.5" give true,
        // "0" and "no" give false.
        return isNumber && number != 0;
    }
    default:
        return false;
    }
}

} // namespace

SettingsStore& SettingsStore::standard() {
    static SettingsStore store;
    return store;
}

SettingsStore::SettingsStore() : m_settings(u"Pelrin"_s, u"Pelrin"_s) {}

SettingsStore::SettingsStore(const QString& fileName) : m_settings(fileName, QSettings::IniFormat) {}

void SettingsStore::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(m_mutex);
    // Defaults add up over several calls; a key registered again takes the later value.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariant SettingsStore::objectForKey(const QString& key) const {
    std::lock_guard lock(m_mutex);
    // Presence decides, not usefulness: a stored "abc" hides a default of 5, and integerForKey()
    // then answers 0.
    if (m_settings.contains(key))
        return m_settings.value(key);
    return m_defaults.value(key);
}

bool SettingsStore::boolForKey(const QString& key) const {
    return readBool(objectForKey(key));
}

qint64 SettingsStore::integerForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    bool ok = false;
    qint64 number = value.toLongLong(&ok);
    // Text with a fraction is no integer to toLongLong(), so it is read as a double and cut
    // towards zero: "3.7" gives 3.
    if (!ok)
        number = qint64(value.toDouble(&ok));
    return ok ? number : 0;
}

quint64 SettingsStore::unsignedIntegerForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    bool ok = false;
    const quint64 number = value.toULongLong(&ok);
    // Text that is not a plain unsigned number takes the signed route: "3.7" gives 3, and "-1"
    // wraps round to the largest quint64.
    return ok ? number : quint64(integerForKey(key));
}

float SettingsStore::floatForKey(const QString& key) const {
    bool ok = false;
    const float number = objectForKey(key).toFloat(&ok);
    return ok ? number : 0.0f;
}

QString SettingsStore::stringForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    // Nothing is converted here: a value held as a number or a list reads as null, not as its
    // digits or joined text.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return QString();
}

void SettingsStore::setBool(const QString& key, bool value) {
    std::lock_guard lock(m_mutex);
    m_settings.setValue(key, value);
}

void SettingsStore::setInteger(const QString& key, qint64 value) {
    std::lock_guard lock(m_mutex);
    m_settings.setValue(key, value);
}

void SettingsStore::setUnsignedInteger(const QString& key, quint64 value) {
    std::lock_guard lock(m_mutex);
    m_settings.setValue(key, value);
}

void SettingsStore::setFloat(const QString& key, float value) {
    std::lock_guard lock(m_mutex);
    m_settings.setValue(key, value);
}

void SettingsStore::setString(const QString& key, const QString& value) {
    std::lock_guard lock(m_mutex);
    m_settings.setValue(key, value);
}

bool SettingsStore::hasStoredValue(const QString& key) const {
    std::lock_guard lock(m_mutex);
    // Defaults do not count, which lets a caller tell a value that was set from one merely
    // registered.
    return m_settings.contains(key);
}

QByteArray SettingsStore::frame(const QString& name) const {
    std::lock_guard lock(m_mutex);
    // The slash makes a QSettings group, so a frame called "main" is kept as "frames/main" and
    // cannot clash with a setting called "main".
    return m_settings.value(u"frames/"_s + name).toByteArray();
}

void SettingsStore::setFrame(const QString& name, const QByteArray& geometry) {
    std::lock_guard lock(m_mutex);
    m_settings.setValue(u"frames/"_s + name, geometry);
}

void SettingsStore::sync() {
    std::lock_guard lock(m_mutex);
    // QSettings also takes in changes that other processes made to the file, so reads after this
    // may answer differently.
    m_settings.sync();
}

QSettings::Status SettingsStore::status() const {
    std::lock_guard lock(m_mutex);
    return m_settings.status();
}

QString SettingsStore::fileName() const {
    std::lock_guard lock(m_mutex);
    return m_settings.fileName();
}
