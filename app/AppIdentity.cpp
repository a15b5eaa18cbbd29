/*
 * Sets the process-wide names that Qt uses for folders and the command line, and later the desktop
 * entry id, display name and window icon.
 */
#include "AppIdentity.h"

#include "AppPaths.h"

#include <QGuiApplication>
#include <QIcon>

void setApplicationNames()
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString::fromLatin1(apppaths::kFolderName));
    QCoreApplication::setApplicationVersion(LUMETTA_BUILD_NUMBER);
}

void setApplicationIdentity(const QString& bundleDirectory)
{
    const QString id = QString::fromLatin1(apppaths::kApplicationId);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Lumetta"));
    QGuiApplication::setDesktopFileName(id);
    // The themed icon wins; the bundle's SVG named after the id is the fallback.
    QGuiApplication::setWindowIcon(QIcon::fromTheme(id, QIcon(bundleDirectory + "/assets/icons/" + id + ".svg")));
}
