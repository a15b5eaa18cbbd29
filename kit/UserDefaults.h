#pragma once
// The user defaults: small named values that survive restarts, kept in the settings file
// (kit/SettingsFile.h: a private file, written whole, never through a link). A change is
// stored when the event loop next runs, at synchronize(), and when the defaults go.
// Safe from any thread. Tests point the standard defaults at a file of their own.

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class QObject;

namespace kit {

class UserDefaults {
public:
    // The program's defaults, in apppaths::settingsFile().
    static UserDefaults& standard();
    // Keeps the standard defaults in this INI file from now on (tests isolate with it).
    static void useFile(const QString& path);
    // The defaults of earlier versions (kept under the folder name "Lumetta") become the
    // standard ones when there are none yet: a copy, the earlier file is left as it was.
    // True when a file was adopted.
    static bool adoptEarlierFile(const QString& earlier, const QString& current);

    // The defaults kept in the file at path (read now; a file that cannot be used is
    // logged, and the defaults start empty).
    explicit UserDefaults(const QString& path);
    // Stores what changed.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    bool boolForKey(const QString& key) const;            // missing: false
    qint64 integerForKey(const QString& key) const;       // missing: 0
    QVariant objectForKey(const QString& key) const;      // missing: invalid
    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setObject(const QString& key, const QVariant& value);
    void removeObjectForKey(const QString& key);
    // Stores what changed now. False (the reason logged) when the file cannot be written:
    // the values stay, and are stored at the next change or synchronize().
    bool synchronize();

private:
    void changed();   // with lock_ held

    mutable QMutex lock_;   // values_ and the flags below
    QString path_;
    QVariantMap values_;
    bool unstored_ = false;
    bool storeQueued_ = false;
    std::unique_ptr<QObject> queue_;   // the queued store goes with the defaults
};

} // namespace kit
