#pragma once
// The engine's layered photo. For now it holds the photo itself as its composite and
// the reshape grid; the frequency bands, masks and colour stage build on this.

#include "platform/gl.h"

class Fbo;
class TransformGrid;

class FaceEditPipe {
public:
    FaceEditPipe(int w, int h, GLuint photoTexture);
    ~FaceEditPipe();
    FaceEditPipe(const FaceEditPipe&) = delete;
    FaceEditPipe& operator=(const FaceEditPipe&) = delete;

    Fbo* getComposite();

    TransformGrid* grid = nullptr;

private:
    Fbo* composite_ = nullptr;
};
