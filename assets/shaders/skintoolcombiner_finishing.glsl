// The face-edit composite with its finishing: clarity, teeth whitening and the
// hue/saturation canvas (see skintoolcombiner.glsl).
#define FINISHING
#include "skintoolcombiner.glsl"
