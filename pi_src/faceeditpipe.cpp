#include "faceeditpipe.h"

#include "blitter.h"
#include "fbo.h"
#include "platform/platform.h"
#include "transformgrid.h"

#include <algorithm>

FaceEditPipe::FaceEditPipe(int w, int h, GLuint photoTexture)
{
    grid = new TransformGrid(std::max(w / 8, 1), std::max(h / 8, 1));
    composite_ = Platform::get()->createFbo(w, h);
    composite_->saveBinding();
    composite_->bind(false);
    Blitter* copy = Platform::get()->defaultBlitter();
    copy->begin(1, 1, Blitter::BlendOff);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, photoTexture);
    copy->draw(Affine2D::identity());
    copy->end();
    composite_->restoreBinding();
}

FaceEditPipe::~FaceEditPipe()
{
    delete grid;
    delete composite_;
}

Fbo* FaceEditPipe::getComposite() { return composite_; }
