#pragma once
// The nine watermark styles. Each builds its layers from the renderer's sample names when
// rendered, with type sizes that are fixed fractions of the requested width W, and sizes
// itself to what it drew. Only the two basic styles are reached by a style index; the
// other seven are complete styles that no index selects.
//
//   StyleBasicOne   NAME SURNAME over "VELMORA · NEW ZEALAND", centred
//   StyleBasicTwo   NAME / SURNAME / "NEW ZEALAND" right-aligned, the second line
//                   overlapping the first by a fifth of its height
//   StylePattern    seven staggered rows of the names inside a ring, turned -45 degrees
//   StyleElegant    the names in script over a flourish, turned -5 degrees
//   StyleTagged     "@NameS" over "NEW ZEALAND 10.10"
//   StyleStamp      initials in a circle over a brush texture on a black disc
//   StyleSimple     "Name Surname" over "IPHONEOGRAPHY"
//   StyleGeom       black initials in a white square over the year
//   StyleSimple2    NAME SURNAME over a white band with "VELMORA · FINLAND"

#include "StyleBase.h"

#define LUMETTA_WATERMARK_STYLE(Name)                          \
    class Name : public StyleBase {                            \
    public:                                                    \
        void renderStyleWithFrame(const QRectF& frame) override; \
    };

LUMETTA_WATERMARK_STYLE(StyleBasicOne)
LUMETTA_WATERMARK_STYLE(StyleBasicTwo)
LUMETTA_WATERMARK_STYLE(StylePattern)
LUMETTA_WATERMARK_STYLE(StyleElegant)
LUMETTA_WATERMARK_STYLE(StyleTagged)
LUMETTA_WATERMARK_STYLE(StyleStamp)
LUMETTA_WATERMARK_STYLE(StyleSimple)
LUMETTA_WATERMARK_STYLE(StyleGeom)
LUMETTA_WATERMARK_STYLE(StyleSimple2)

#undef LUMETTA_WATERMARK_STYLE
