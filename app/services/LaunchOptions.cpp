#include "LaunchOptions.h"

#include "AppDelegate.h"

LaunchOptions LaunchOptions::parse(const QStringList& arguments, const QString& workingDirectory)
{
    static const QString kSource = QStringLiteral("--source-app=");
    LaunchOptions options;
    for (const QString& argument : arguments) {
        if (argument.startsWith(kSource)) {
            options.sourceApplication = argument.mid(kSource.size());
        } else if (!argument.startsWith("--") && options.url.isEmpty() && !argument.isEmpty()) {
            options.url = AppDelegate::urlFromArgument(argument, workingDirectory);
        }
    }
    return options;
}
