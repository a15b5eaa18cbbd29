#pragma once
// The user defaults: small named values that survive restarts, kept by QSettings.
// Tests point the standard defaults at a file of their own.

#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

namespace kit {

class UserDefaults {
public:
    static UserDefaults& standard();
    // Keeps the standard defaults in this INI file from now on (tests isolate with it).
    static void useFile(const QString& path);
    // The defaults of earlier versions (kept under the folder name "Lumetta") become the
    // standard ones when there are none yet: a copy, the earlier file is left as it was.
    // True when a file was adopted.
    static bool adoptEarlierFile(const QString& earlier, const QString& current);

    bool boolForKey(const QString& key) const;            // missing: false
    qint64 integerForKey(const QString& key) const;       // missing: 0
    QVariant objectForKey(const QString& key) const;      // missing: invalid
    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setObject(const QString& key, const QVariant& value);
    void removeObjectForKey(const QString& key);
    bool synchronize();

    explicit UserDefaults(std::unique_ptr<QSettings> settings);
    ~UserDefaults();

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace kit
