#include "kit/UserDefaults.h"

#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace kit {

namespace {
std::unique_ptr<UserDefaults>& standardSlot()
{
    static std::unique_ptr<UserDefaults> slot;
    return slot;
}
} // namespace

UserDefaults& UserDefaults::standard()
{
    auto& slot = standardSlot();
    if (!slot) {
        auto settings = std::make_unique<QSettings>(apppaths::kFolderName, apppaths::kFolderName);
        adoptEarlierFile(QSettings(QStringLiteral("Lumetta"), QStringLiteral("Lumetta")).fileName(), settings->fileName());
        settings->sync();   // reads the adopted file
        slot = std::make_unique<UserDefaults>(std::move(settings));
    }
    return *slot;
}

bool UserDefaults::adoptEarlierFile(const QString& earlier, const QString& current)
{
    if (earlier == current || QFileInfo::exists(current) || !QFileInfo(earlier).isFile()) return false;
    QDir().mkpath(QFileInfo(current).path());
    return QFile::copy(earlier, current);
}

void UserDefaults::useFile(const QString& path)
{
    standardSlot() = std::make_unique<UserDefaults>(std::make_unique<QSettings>(path, QSettings::IniFormat));
}

UserDefaults::UserDefaults(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}
UserDefaults::~UserDefaults() = default;

bool UserDefaults::boolForKey(const QString& key) const { return settings_->value(key, false).toBool(); }
qint64 UserDefaults::integerForKey(const QString& key) const { return settings_->value(key, 0).toLongLong(); }
QVariant UserDefaults::objectForKey(const QString& key) const { return settings_->value(key); }
void UserDefaults::setBool(const QString& key, bool value) { settings_->setValue(key, value); }
void UserDefaults::setInteger(const QString& key, qint64 value) { settings_->setValue(key, value); }
void UserDefaults::setObject(const QString& key, const QVariant& value) { settings_->setValue(key, value); }
void UserDefaults::removeObjectForKey(const QString& key) { settings_->remove(key); }

bool UserDefaults::synchronize()
{
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

} // namespace kit
