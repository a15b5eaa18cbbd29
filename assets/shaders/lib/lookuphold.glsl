// How much of the document's colour lookups applies at uv: none where the hue/saturation
// canvas (lip colour, eye shadow, skin tone) lays its colour. There the finished photo takes
// the canvas's hue and saturation whatever a lookup did to the colour below, while in the
// document a lookup applied to the whole photo (teeth whitening on a lip, vibrance) can take
// a channel further than the soft-light layer above can bring it back.
// Needs: uniform sampler2D hueSatCanvas.

float lookupHold(vec2 uv) { return 1.0 - texture2D(hueSatCanvas, uv).a; }
