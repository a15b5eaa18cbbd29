/*
 * Compiles OpenGL ES shader programs and draws a textured quad with them, the quad's placement
 * given as a 2D affine transform. Blitter pairs the shared vertex shader with a fragment shader (a
 * plain texture copy when none is given); begin sets blending, the projection and the quad's
 * position attribute, and each draw then sets the placement and uv attribute and draws, so draw
 * needs an earlier begin on the same blitter. BlitterCache loads shader files, expands their
 * includes and keeps one Blitter per path and prelude in a linked list. HelperBlitters builds a
 * ring shader on first use to draw soft circles, and bindTexture binds a texture to a unit and
 * sets its filtering.
 */
#include "blitter.h"
#include "AppLog.h"

#include "tstream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The vertex is placed by mainpos and then multiplied on the left of projMatrix, so projMatrix
// acts as its own transpose.
const char* const kVertexShader =
    "attribute highp vec3 vertex;\n"
    "attribute highp vec2 uv;\n"
    "uniform highp mat4 mainpos;\n"
    "uniform highp mat4 projMatrix;\n"
    "varying highp vec2 texCoord;\n"
    "void main() {\n"
    "    texCoord = uv;\n"
    "    gl_Position = (mainpos * vec4(vertex, 1.0)) * projMatrix;\n"
    "}\n";

const char* const kCopyShader =
    "uniform mediump sampler2D text;\n"
    "varying highp vec2 texCoord;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(text, texCoord);\n"
    "}\n";

// 2 * length(texCoord - 0.5) is 0 at the quad's centre and 1 at the middle of its edge. Alpha is
// full within rweight.y of radius rweight.x and falls to 0 over a further 1 / rweight.z, shaped by
// the power rweight.w.
const char* const kRingShader =
    "varying highp vec2 texCoord;\n"
    "uniform highp vec4 rweight;\n"
    "uniform highp vec4 circleColor;\n"
    "void main() {\n"
    "    highp float t = abs(2.0 * length(texCoord - vec2(0.5, 0.5)) - rweight.x);\n"
    "    t = 1.0 - clamp((t - rweight.y) * rweight.z, 0.0, 1.0);\n"
    "    gl_FragColor = vec4(circleColor.rgb, pow(t, rweight.w) * circleColor.a);\n"
    "}\n";

// A square from -1 to 1 in x and y, with uv running 0 to 1 across it, drawn as a four-vertex
// triangle fan.
const GLfloat kQuadPositions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
const GLfloat kQuadCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};

// The shader is returned even when compilation fails; the error is logged and the program's link
// then fails.
GLuint compileShader(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The buffer is zeroed and the log is given one byte less than its size, so the text
        // always ends in a terminator.
        char log[2048] = {0};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        LOG_WARNING(Engine, "Shader compile error: %s\n", log);
    }
    return shader;
}

} // namespace

ShaderProgram::ShaderProgram(const char* vertexSource, const char* fragmentSource)
{
    vertexShader_ = compileShader(GL_VERTEX_SHADER, vertexSource);
    fragmentShader_ = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    program_ = glCreateProgram();
    glAttachShader(program_, fragmentShader_);
    glAttachShader(program_, vertexShader_);
    glLinkProgram(program_);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    // valid_ reflects only the link status, which also fails when either shader failed to compile.
    valid_ = linked == GL_TRUE;
    if (!valid_) {
        char log[2048] = {0};
        glGetProgramInfoLog(program_, sizeof log - 1, nullptr, log);
        LOG_WARNING(Engine, "Program link error: %s\n", log);
    }
}

ShaderProgram::~ShaderProgram()
{
    glDeleteProgram(program_);
    glDeleteShader(vertexShader_);
    glDeleteShader(fragmentShader_);
}

Blitter::Blitter(const char* fragmentSource)
{
    // A null fragment source falls back to the plain texture copy.
    program_ = new ShaderProgram(kVertexShader, fragmentSource ? fragmentSource : kCopyShader);
    program_->use();
    if (program_->program() == 0) LOG_DEBUG(Engine, "%s", "\n\n!!!!!!!!!! FAILED TO BUILD PROGRAM !!!!!!!!! \n");
    // The sampler named text is bound to texture unit 0.
    glUniform1i(uniform("text"), 0);
    mainposLocation_ = uniform("mainpos");
    vertexLocation_ = glGetAttribLocation(program_->program(), "vertex");
    uvLocation_ = glGetAttribLocation(program_->program(), "uv");
    projMatrixLocation_ = uniform("projMatrix");
}

Blitter::~Blitter() { delete program_; }

namespace {

bool readWholeFile(const std::string& path, std::string& text)
{
    STDFileStream stream(openRegularFile(path.c_str()), true);
    const int64_t size = stream.size();
    // An empty file counts as a failure. A short read is trimmed to the bytes actually read.
    if (size <= 0) return false;
    text.assign(static_cast<size_t>(size), '\0');
    const int32_t got = stream.read(text.data(), static_cast<int32_t>(size));
    if (got <= 0) return false;
    text.resize(static_cast<size_t>(got));
    return true;
}

// Shader files share code through lines of the form #include "name.glsl", resolved
// relative to the including file's folder (GLSL ES has no include of its own).
bool expandIncludes(const std::string& path, std::string& out, int depth)
{
    std::string text;
    // The depth limit stops include cycles: the top file is depth 0, nesting up to depth 4 is
    // read, and one more level fails the whole expansion.
    if (depth > 4 || !readWholeFile(path, text)) return false;
    // The folder keeps its trailing slash. With no slash in the path, npos + 1 wraps to 0 and the
    // folder is empty.
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t open = line.find('"');
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        // Only a line beginning with #include at column 0 and holding two quotes is replaced by
        // the named file. Every line, the last included, gets a newline after it.
        if (line.rfind("#include", 0) == 0 && close != std::string::npos) {
            if (!expandIncludes(folder + line.substr(open + 1, close - open - 1), out, depth + 1)) {
                LOG_WARNING(Engine, "Could not include %s in %s\n", line.c_str(), path.c_str());
                return false;
            }
        } else {
            out += line;
        }
        out += '\n';
        start = end + 1;
    }
    return true;
}

} // namespace

Blitter* Blitter::fromFile(const char* path, const char* prelude)
{
    // The prelude comes first, so its text precedes everything in the file.
    std::string source = prelude;
    if (!expandIncludes(path, source, 0)) return nullptr;
    return new Blitter(source.c_str());
}

void Blitter::setSampler(const char* name, int unit)
{
    program_->use();
    glUniform1i(uniform(name), unit);
}

void Blitter::begin(int targetWidth, int targetHeight, int blendMode)
{
    targetWidth_ = static_cast<float>(targetWidth);
    targetHeight_ = static_cast<float>(targetHeight);
    switch (blendMode) {
    case BlendAlpha:
        glEnable(GL_BLEND);
        // Colour blends by source alpha, while destination alpha accumulates as src + dst * (1 -
        // srcAlpha).
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendPremultiplied:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendAdditive:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        break;
    // Any other mode value draws without blending.
    default:
        glDisable(GL_BLEND);
        break;
    }
    projection_.setProjection(targetWidth_, targetHeight_);
    program_->use();
    glEnableVertexAttribArray(static_cast<GLuint>(vertexLocation_));
    glEnableVertexAttribArray(static_cast<GLuint>(uvLocation_));
    glUniformMatrix4fv(projMatrixLocation_, 1, GL_FALSE, projection_.m);
    // The positions come from client memory, so no array buffer may stay bound.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(static_cast<GLuint>(vertexLocation_), 3, GL_FLOAT, GL_FALSE, 12, kQuadPositions);
}

void Blitter::draw(const Affine2D& p)
{
    // Column-major: the columns are (a, b) and (c, d), and the translation is twice (tx, ty).
    const GLfloat mainpos[16] = {p.a, p.b, 0, 0, p.c, p.d, 0, 0, 0, 0, 1, 0, 2 * p.tx, 2 * p.ty, 0, 1};
    glUniformMatrix4fv(mainposLocation_, 1, GL_FALSE, mainpos);
    glVertexAttribPointer(static_cast<GLuint>(uvLocation_), 2, GL_FLOAT, GL_FALSE, 8, kQuadCoords);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

Blitter* BlitterCache::getBlitter(const char* path)
{
    return getBlitter(path, "");
}

Blitter* BlitterCache::getBlitter(const char* path, const char* prelude)
{
    // A cache hit needs both path and prelude to match. A failed load is kept as a null entry, so
    // it is returned again without another read.
    for (Node* n = head_; n; n = n->next) {
        if (std::strcmp(n->path, path) == 0 && std::strcmp(n->prelude, prelude) == 0) {
            if (n->blitter) n->blitter->use();
            return n->blitter;
        }
    }
    LOG_DEBUG(Engine, "Compiling new blitter: %s%s\n", path, *prelude ? " (a variant)" : "");
    // The strings are copied with strdup, so the caller's strings need not outlive the cache. New
    // entries go to the front.
    Node* node = new Node{strdup(path), strdup(prelude), Blitter::fromFile(path, prelude), head_};
    if (!node->blitter) LOG_WARNING(Engine, "Could not read shader file %s\n", path);
    head_ = node;
    return node->blitter;
}

void BlitterCache::clear()
{
    while (head_) {
        Node* next = head_->next;
        delete head_->blitter;
        std::free(head_->path);
        std::free(head_->prelude);
        delete head_;
        head_ = next;
    }
}

HelperBlitters::~HelperBlitters() { delete ring_; }

void HelperBlitters::drawCircle(uint32_t color, int W, int H, float cx, float cy, float D, float R, float F,
                                float P)
{
    // The ring shader and its uniform locations are created on the first call only.
    if (!ring_) {
        ring_ = new Blitter(kRingShader);
        rweightLocation_ = ring_->uniform("rweight");
        circleColorLocation_ = ring_->uniform("circleColor");
    }
    ring_->begin(W, -H, Blitter::BlendAlpha);
    // With D = 10, R = 2 and F = 4, S = 16 and rweight is (0.625, 0.125, 4). Alpha is full out to
    // 0.75 and reaches 0 at 1.0, the quad's edge, so the fade ends exactly where the quad of
    // half-size S does.
    const float S = D + R + F;
    glUniform4f(rweightLocation_, D / S, R / S, S / F, P);
    // The colour's bytes, from lowest to highest, are red, green, blue and alpha.
    glUniform4f(circleColorLocation_, float(color & 255) / 255.0f, float((color >> 8) & 255) / 255.0f,
                float((color >> 16) & 255) / 255.0f, float((color >> 24) & 255) / 255.0f);
    Affine2D placement;
    placement.setScale(S, S);
    // The translation is measured from the centre of the target.
    placement.setTranslation(cx - W / 2.0f, cy - H / 2.0f);
    ring_->draw(placement);
    ring_->end();
}

void bindTexture(int unit, GLuint texture, GLint filter, bool clampToEdge)
{
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    // One filter serves both minification and magnification. Without clampToEdge the wrap modes
    // are left as they were.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    if (clampToEdge) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
}
