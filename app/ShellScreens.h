#pragma once
// The shell's own modal screens, registered with the root navigation's screen factory:
// the settings ("Settings", its initial screen) and the help screen ("Help", "helpVC").

#include "CloudAccounts.h"

class MVNavigationViewController;

// The settings unlink the given cloud accounts.
void registerShellScreens(MVNavigationViewController& navigation, CloudAccounts& accounts = CloudAccounts::services());
