/*
 * Builds the editor's help cards from one fixed table, in table order. Each card's description,
 * video, still picture, icon and help key are taken from that table. Video and picture paths are
 * checked against the bundle, so a missing file leaves an empty path rather than a broken one.
 * find looks a key up in a built list, while hasItem reads only the table, so the mode controller
 * can ask about a key without touching the disk.
 */
#include "EditorHelpObject.h"

#include "kit/Assets.h"
#include "kit/Screen.h"

#include <QFileInfo>

namespace {

// The key names the card's files (the tutvid_<key> video and still, and the help_<key> icon).
// helpIndex is the help key the mode controller uses for the same tool.
struct HelpItem {
    const char* key;
    const char* title;
    int helpIndex;
    const char* description;
};

// Array order is card order. The help indexes are not in ascending order (103 comes before 102),
// and only the indexes listed here count for hasItem.
const HelpItem kItems[] = {
    {"clean", "Clean", 1,
     "Brush gently with clean tool to lightly even out the skin, zoom in for finer control. Blue mask indicates "
     "areas you have already brushed. Clean tool is really subtle and it tries to keep skin texture intact and as "
     "natural looking as possible, great for retouching large areas."},
    {"smooth", "Smooth", 2,
     "Brush carefully with smooth tool to even out the skin, zoom in for finer control. Blue mask indicates areas "
     "you have already brushed. While similar, smooth tool is more powerful than clean tool, only brush on areas "
     "that look uneven or you're left with plastic unnatural look. Smooth is great for retouching smaller blotchy "
     "areas."},
    {"clarity", "Clarity", 3,
     "Brush lightly to areas like eyes to add clarity and sharpen the image. Zoom in for better control. Take your "
     "time, it's really easy to over do the effect."},
    {"spotheal", "Spot heal", 4,
     "Click on unwanted spots to remove them. Spot heal clones a cleaner patch from the image on the spot you click. "
     "Like with most of the tools zoom in for better results; [ and ] change the brush size."},
    {"clone", "Clone", 5,
     "Click and drag to manually clone a source spot to a target spot. Clone tool is great when you want more "
     "control on what and where to clone. Use clone tool for fixing more difficult or bigger areas. It's also "
     "great for removing objects completely from the background."},
    {"softclone", "Soft clone", 6,
     "Click and drag to manually clone a source spot to a target spot. Soft clone works just like the regular clone "
     "tool but it keeps some of the skin details untouched. This way it's a bit easier to use and makes less "
     "damage. Soft clone is a true wrinkle killer."},
    {"teeth", "Teeth", 7,
     "Brush over the teeth to whiten them lightly. Zoom close or press [ for smaller brush size and stay away from "
     "lips and gums."},
    {"redness", "Redness", 8,
     "Brush over reddish arears to subtly reduce redness. Nose, ears, cheeckbones etc. Depending on the photo, "
     "effect might be light but gives great results when combined with tone tools."},
    {"defocus", "Defocus", 9,
     "Brush to defocus (blur) areas like backgrounds to add more focus on your subject."},
    {"move", "Move", 10,
     "Click once to select an area you want to move. Blue circle indicator appears along with handle you can freely "
     "drag on the photo. Zoom in/out to control the size of the area you move. Move tool is brilliant tool for "
     "reshaping larger areas."},
    {"spotmove", "Spot move", 11,
     "Zoom close and click once to select an area you want to move. Move the spot by dragging the  handle freely on "
     "the photo. Spot move is made specially for smaller details like shaping lips or fixing chipped tooth."},
    {"resize", "Resize", 12,
     "Zoom in/out to find a perfect size for the effect. Click to select area you want to resize. Control the "
     "effect by dragging the handle up/down."},
    {"restore", "Restore", 13,
     "Brush to restore transformed areas back to original with greater control than just clicking the undo "
     "button."},
    {"lipcolor", "Lip color", 100,
     "Drag the list of available colors up/down and click a color to choose it. Zoom close to lips and brush "
     "lightly. More you brush more color will be added. Use the eraser tool to clean up."},
    {"eyeshadow", "Eye shadow", 101,
     "Drag the list of available colors up/down and click a color to choose it. Zoom really close for best "
     "results and apply the color by brushing gently. Mix colors for interesting results and best match with the "
     "overall look."},
    {"glitter", "Glitter", 103,
     "Specific glitter tool is perfect to finish up the look. Just click to select and apply the effect by brushing "
     "softly."},
    {"skintone", "Skin tone", 102,
     "Drag the list of available tones up/down and click a tone to choose it. Brush freely on the skin to "
     "slightly alter the tone."},
    {"lighten", "Lighten", 14,
     "Brush to selectively lighten areas on the photo. Lighten tool (also known as dodge) is great for lightening "
     "up color or boosting highlights. It's easy to over do the effect try to keep it subtle."},
    {"darken", "Darken", 15,
     "Brush to selectively darken areas on the photo. Darken tool (also known as burn) is great for darkening "
     "shadows and used together with lighten tool. Don't over do the effect."},
    {"saturate", "Saturate", 17,
     "Brush to selectively saturate colors on the photo. You can also bring back decolored areas with saturation "
     "tool."},
    {"decolor", "Decolor", 18,
     "Brush to remove color from the photo. More you brush more color will fade. Great tool for backgrounds and "
     "to give more focus on your subject."},
};

// The bundle path of a resource when the file is there, else empty.
QString existing(const QString& relative)
{
    // The existence check runs on every call, so a build that ships without some videos still
    // lists every card.
    const QString path = kit::Assets::path(relative);
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace

EditorHelpObject::EditorHelpObject(const QString& description, const QString& videoPath, const QImage& icon,
                                   int helpIndex)
    : helpDescription_(description), helpVideoPath_(videoPath), helpIcon_(icon), helpIndex_(helpIndex)
{
    // Uses completeBaseName, which drops only the last suffix. For example, ".../tutvid_clean.mp4"
    // gives "assets/videos/tutvid_clean.png", which is kept only if that file exists. With no
    // video, the picture stays empty here.
    if (!videoPath.isEmpty()) {
        // The still picture sits beside the video with the video's name.
        helpThumbPathString_ = existing("assets/videos/" + QFileInfo(videoPath).completeBaseName() + ".png");
    }
}

void EditorHelpObject::setHelpThumbPathString(const QString& path)
{
    helpThumbPathString_ = path;
}

QList<EditorHelpObject> EditorHelpObject::editorHelpObjectArray()
{
    QList<EditorHelpObject> items;
    // The screen scale is read once per build and used for every icon.
    const double scale = kit::Screen::scale();
    for (const HelpItem& item : kItems) {
        const QString key = item.key;
        // The video path is already filtered by existing(), so a missing video reaches the
        // constructor as an empty string.
        EditorHelpObject object(kit::localized(item.description), existing("assets/videos/tutvid_" + key + ".mp4"),
                                kit::Assets::image("help_" + key, scale), item.helpIndex);
        object.setHelpTitle(kit::localized(item.title));
        // A card whose video is missing still shows its picture.
        if (object.helpThumbPathString().isEmpty())
            object.setHelpThumbPathString(existing("assets/videos/tutvid_" + key + ".png"));
        // Each object is appended as a copy into a list made afresh, so changing one list does not
        // touch another.
        items.append(object);
    }
    return items;
}

const EditorHelpObject* EditorHelpObject::find(const QList<EditorHelpObject>& items, int helpIndex)
{
    // The first item with a matching key wins. The pointer points into items and stays valid only
    // while that list is alive and unchanged.
    for (const EditorHelpObject& item : items) {
        if (item.helpIndex() == helpIndex) return &item;
    }
    return nullptr;
}

bool EditorHelpObject::hasItem(int helpIndex)
{
    // This is a linear scan of the fixed table. For example, key 16 (colour) and key 21 (brush
    // hint) answer false, so their curtains get no video.
    for (const HelpItem& item : kItems) {
        if (item.helpIndex == helpIndex) return true;
    }
    return false;
}
