#pragma once
// How the application connects the screens it makes: every editor saves into the photo
// library's album and opens the preview with its document, and the preview makes the
// export screen, which writes that document.

class EditorViewController;

namespace kit {
class ScreenFactory;
}

// Registers the screens the preview opens by name ("previewExportVC" of "Preview").
void registerPreviewScreens(kit::ScreenFactory& factory);
// Gives a new editor its album saver and its preview maker (whose screens come from factory).
void prepareEditor(EditorViewController* editor, const kit::ScreenFactory* factory);
