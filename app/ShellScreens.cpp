#include "ShellScreens.h"

#include "MVNavigationViewController.h"
#include "SettingsViewController.h"
#include "kit/NavigationController.h"

void registerShellScreens(MVNavigationViewController& navigation)
{
    navigation.screenFactory().registerScreen("Settings", "", [] { return SettingsViewController::makeSettingsNavigation(); });
}
