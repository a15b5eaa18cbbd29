/*
 * Registers the help and settings screens with the root navigation's factory. The settings maker
 * holds a reference to accounts, which must outlive that factory.
 */
#include "ShellScreens.h"

#include "EditorHelpViewController.h"
#include "MVNavigationViewController.h"
#include "SettingsViewController.h"
#include "kit/NavigationController.h"

void registerShellScreens(MVNavigationViewController& navigation, CloudAccounts& accounts)
{
    navigation.screenFactory().registerScreen("Help", "helpVC", [] { return new EditorHelpViewController; });
    navigation.screenFactory().registerScreen("Settings", "", [&accounts] { return SettingsViewController::makeSettingsNavigation(accounts); });
}
