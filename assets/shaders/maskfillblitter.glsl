// Sets every texel of a mask to one value, rounded to the nearest byte (0.5 -> 128).
precision highp float;

uniform float fillWith;

varying highp vec2 texCoord;

void main()
{
    gl_FragColor = vec4(floor(clamp(fillWith, 0.0, 1.0) * 255.0 + 0.5) / 255.0);
}
