#pragma once
// The engine's one include for OpenGL ES 2.0.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
