#pragma once
// The shell's own modal screens, registered with the root navigation's screen factory:
// the settings ("Settings", its initial screen) and the help screen ("Help", "helpVC").

class MVNavigationViewController;

void registerShellScreens(MVNavigationViewController& navigation);
