/*
 * Builds the command-line grammar and turns the arguments into a LaunchOptions value. parse() and
 * answerWithoutWindow() each make a fresh parser through describe(), so the help printed later
 * matches the grammar that was parsed. The first of help, version or an error that parse() meets
 * decides the action; otherwise it resolves the single picture argument to a URL through
 * AppDelegate.
 */
#include "LaunchOptions.h"

#include "AppDelegate.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

const char* const kSourceOption = "source-app";

// The options every Qt program takes (consumed by QApplication itself); accepted here and
// not shown in the help.
struct QtOption {
    const char* name;
    bool takesValue;
};
// Registering Qt's own options means the parser accepts them instead of refusing an unknown
// option. Those with takesValue also consume the next argument.
const QtOption kQtOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"session", true},
    {"display", true}, {"geometry", true}, {"style", true}, {"stylesheet", true},
    {"reverse", false}, {"widgetcount", false}, {"nograb", false}, {"dograb", false}, {"sync", false},
};

} // namespace

void LaunchOptions::describe(QCommandLineParser& parser)
{
    // Makes single-dash words such as "-platform xcb" parse as one long option rather than as a
    // cluster of one-letter flags.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("Retouch portraits: skin, tones, reshaping and looks."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(QString::fromLatin1(kSourceOption),
                                        QStringLiteral("The application that hands the picture over."),
                                        QStringLiteral("id")));
    parser.addPositionalArgument(QStringLiteral("path-or-URL"), QStringLiteral("A picture to open in the editor."),
                                 QStringLiteral("[path-or-URL]"));
    for (const QtOption& qt : kQtOptions) {
        // Giving a value name is what makes the parser expect an argument; the flags get an empty
        // one and take none.
        QCommandLineOption option(QString::fromLatin1(qt.name), QString(), qt.takesValue ? QStringLiteral("value") : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

LaunchOptions LaunchOptions::parse(const QStringList& arguments, const QString& workingDirectory)
{
    QCommandLineParser parser;
    describe(parser);
    LaunchOptions options;
    // The parser expects the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("lumetta")} + arguments)) {
        options.action = Action::Refuse;
        options.error = parser.errorText();
        return options;
    }
    // addHelpOption can also register help-all, so either spelling asks for help.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        options.action = Action::ShowHelp;
        return options;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        options.action = Action::ShowVersion;
        return options;
    }
    const QStringList positional = parser.positionalArguments();
    // More than one positional argument is refused: "lumetta a.jpg b.jpg" gives Refuse with "2
    // were given".
    if (positional.size() > 1) {
        options.action = Action::Refuse;
        options.error = QStringLiteral("One picture at a time: %1 were given.").arg(positional.size());
        return options;
    }
    options.sourceApplication = parser.value(QString::fromLatin1(kSourceOption));
    // An empty positional argument leaves url empty rather than resolving to the working folder.
    if (!positional.isEmpty() && !positional.first().isEmpty())
        options.url = AppDelegate::urlFromArgument(positional.first(), workingDirectory);
    return options;
}

int LaunchOptions::answerWithoutWindow(const LaunchOptions& options)
{
    QCommandLineParser parser;
    describe(parser);
    switch (options.action) {
    case Action::ShowHelp:
        // The help is rebuilt from a fresh description, since the parser from parse() no longer
        // exists.
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    case Action::ShowVersion:
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    case Action::Refuse:
        // The mistake, a blank line, then the full usage, all on stderr with exit code 1.
        std::fprintf(stderr, "%s\n\n%s", qPrintable(options.error), qPrintable(parser.helpText()));
        return 1;
    case Action::Run:
        break;
    }
    // Run has nothing to print and reaches here with exit code 0.
    return 0;
}
