#pragma once
// Showing the album picker over a navigation stack: a new picker for every presentation,
// beneath the top screen, with the album transition both ways. Choosing a row closes it;
// once its exit has run, the picker is deleted. While it is up, a resized stack keeps the
// top screen moved aside.

class KSPhotoLibrary;
class PhotoAlbumsViewController;

namespace kit {
class NavigationController;
}

// Presents a new picker over the library and returns it; null when there is no screen to
// present it from or a picker is already up.
PhotoAlbumsViewController* presentAlbumPicker(kit::NavigationController& navigation, KSPhotoLibrary& library);
// The picker that is up over the stack, or null.
PhotoAlbumsViewController* presentedAlbumPicker(const kit::NavigationController& navigation);
