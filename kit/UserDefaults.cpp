/*
 * Keeps named values in a mutex-guarded map loaded from one settings file, with a process-wide
 * instance made on first use. Each change marks the map unstored and queues one zero-delay store
 * on the event loop; synchronize() writes the whole map only when something is unstored. The
 * timer's context object is owned by the instance, so a queued store is dropped when the instance
 * goes, and the destructor stores instead.
 */
#include "kit/UserDefaults.h"

#include "AppPaths.h"
#include "kit/LogCategories.h"
#include "kit/SettingsFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTimer>

#include <sys/stat.h>

namespace kit {

namespace {

std::unique_ptr<UserDefaults>& standardSlot()
{
    // Made on first call to standard(); useFile() replaces it.
    static std::unique_ptr<UserDefaults> slot;
    return slot;
}

QString decoded(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

} // namespace

UserDefaults& UserDefaults::standard()
{
    auto& slot = standardSlot();
    if (!slot) {
        const QString current = decoded(apppaths::settingsFile());
        // Earlier versions kept theirs as <config>/Lumetta/Lumetta.conf.
        const QString earlier = QFileInfo(QFileInfo(current).path()).path() + "/Lumetta/Lumetta.conf";
        adoptEarlierFile(earlier, current);
        slot = std::make_unique<UserDefaults>(current);
    }
    return *slot;
}

bool UserDefaults::adoptEarlierFile(const QString& earlier, const QString& current)
{
    struct stat st {};
    // lstat counts a current path that is a link, even a broken one, as present, so nothing is
    // written through it.
    if (earlier == current || ::lstat(QFile::encodeName(current).constData(), &st) == 0 || !QFileInfo(earlier).isFile())
        return false;
    QVariantMap values;
    QString why;
    // The write runs only after a good read; why holds whichever message failed.
    if (!settingsfile::read(earlier, &values, &why) || !settingsfile::write(current, values, &why)) {
        qCWarning(lcApp).noquote() << "The earlier settings were not taken over:" << why;
        return false;
    }
    return true;
}

void UserDefaults::useFile(const QString& path)
{
    // The old instance is destroyed here, and its destructor stores its unstored changes to its
    // own file.
    standardSlot() = std::make_unique<UserDefaults>(path);
}

UserDefaults::UserDefaults(const QString& path) : path_(path), queue_(std::make_unique<QObject>())
{
    QString why;
    if (!settingsfile::read(path_, &values_, &why))
        qCWarning(lcApp).noquote() << "The settings were not read, they start anew:" << why;
}

UserDefaults::~UserDefaults() { synchronize(); }

bool UserDefaults::boolForKey(const QString& key) const { return objectForKey(key).toBool(); }
qint64 UserDefaults::integerForKey(const QString& key) const { return objectForKey(key).toLongLong(); }

QVariant UserDefaults::objectForKey(const QString& key) const
{
    QMutexLocker hold(&lock_);
    return values_.value(key);
}

void UserDefaults::setBool(const QString& key, bool value) { setObject(key, value); }
void UserDefaults::setInteger(const QString& key, qint64 value) { setObject(key, value); }

void UserDefaults::setObject(const QString& key, const QVariant& value)
{
    QMutexLocker hold(&lock_);
    // A store is queued even when the value is the same as before.
    values_.insert(key, value);
    changed();
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    QMutexLocker hold(&lock_);
    // Removing a missing key queues no store.
    if (values_.remove(key) > 0) changed();
}

void UserDefaults::changed()
{
    unstored_ = true;
    // Changes made together are stored together, once the event loop runs again.
    if (storeQueued_ || !QCoreApplication::instance()) return;
    storeQueued_ = true;
    QTimer::singleShot(0, queue_.get(), [this] {
        {
            QMutexLocker hold(&lock_);
            // Cleared first so a change made during the write queues another store; the lock is
            // released before synchronize() takes it again.
            storeQueued_ = false;
        }
        synchronize();
    });
}

bool UserDefaults::synchronize()
{
    QMutexLocker hold(&lock_);
    if (!unstored_) return true;
    QString why;
    if (!settingsfile::write(path_, values_, &why)) {
        qCWarning(lcApp).noquote() << "The settings could not be stored:" << why;
        return false;
    }
    // On failure unstored_ stays true, so the next call tries again.
    unstored_ = false;
    return true;
}

} // namespace kit
