#include "tjson.h"
#include "AppLog.h"

#include "tstream.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

bool isSeparator(char c)
{
    return c == '\r' || c == '\n' || c == '\t' || c == ' ' || c == ',';
}

char* copyText(const char* text, size_t length)
{
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The leading number of `text` as atof reads it in the C locale, independent of the
// process locale (a comma-decimal locale would otherwise cut "0.5" to 0).
double toNumber(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (*p == '+' || *p == '-') return 0.0; // "+-1" is no number
    const char* end = p + std::strlen(p);
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument) return 0.0;
    if (result.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small gives zero, as strtod does.
        const char* e = p;
        while (e < result.ptr && *e != 'e' && *e != 'E') ++e;
        const bool tiny = e + 1 < result.ptr && e[1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

} // namespace

// A cursor over the text being parsed. Every step checks the end, so malformed or cut-off
// text never reads beyond it.
class TJSon::Parser {
public:
    Parser(const char* text, size_t length) : text_(text), length_(length) {}

    // Parses from the first '{' or '[' on; null when there is none.
    TJSon* parseDocument()
    {
        while (pos_ < length_ && text_[pos_] != '{' && text_[pos_] != '[') ++pos_;
        if (pos_ >= length_) return nullptr;
        const bool named = text_[pos_] == '{';
        ++pos_;
        return parseList(named);
    }

private:
    bool atEnd() const { return pos_ >= length_; }

    void skipSeparators()
    {
        while (!atEnd() && isSeparator(text_[pos_])) ++pos_;
    }

    // Parses list members until a closing bracket (left unread) or the end of the text.
    // Returns the first member; the others follow through next links.
    TJSon* parseList(bool named)
    {
        // Nesting deeper than any data file needs ends the parse, so that hostile text
        // cannot exhaust the stack.
        if (++depth_ > MaxDepth) {
            pos_ = length_;
            --depth_;
            return nullptr;
        }
        TJSon* first = nullptr;
        TJSon* last = nullptr;
        for (;;) {
            skipSeparators();
            if (atEnd() || text_[pos_] == ']' || text_[pos_] == '}') break;

            TJSon* node = new TJSon;
            if (last)
                last->next_ = node;
            else
                first = node;
            last = node;

            if (named) {
                node->name_ = readToken();
                // Whatever lies between the name and its ':' is skipped.
                while (!atEnd() && text_[pos_] != ':') ++pos_;
                if (atEnd()) {
                    delete first;
                    --depth_;
                    return nullptr;
                }
                ++pos_;
            }

            skipSeparators();
            const char c = atEnd() ? '\0' : text_[pos_];
            if (c == '[') {
                ++pos_;
                node->kind_ = Array;
                node->payload_.child = parseList(false);
            } else if (c == '{') {
                ++pos_;
                node->kind_ = Object;
                node->payload_.child = parseList(true);
            } else {
                node->kind_ = Value;
                node->payload_.text = readToken();
            }
            // Past the closing bracket, the closing quote or the separator after a bare token.
            ++pos_;
        }
        --depth_;
        return first;
    }

    // A quoted token runs to the next quote (left as the current character); a bare token
    // runs to the next separator (left as the current character). A token that reaches the
    // end of the text, or is empty, gives null.
    char* readToken()
    {
        skipSeparators();
        if (atEnd()) return nullptr;
        if (text_[pos_] == '"') {
            const size_t start = ++pos_;
            while (!atEnd() && text_[pos_] != '"') ++pos_;
            if (atEnd() || pos_ == start) return nullptr;
            return copyText(text_ + start, pos_ - start);
        }
        const size_t start = pos_;
        while (!atEnd() && !isSeparator(text_[pos_])) ++pos_;
        if (atEnd()) return nullptr;
        return copyText(text_ + start, pos_ - start);
    }

    enum { MaxDepth = 256 };

    const char* text_;
    size_t length_;
    size_t pos_ = 0;
    int depth_ = 0;
};

TJSon::~TJSon()
{
    releasePayload();
    delete[] name_;
    // Siblings are deleted one after another rather than recursively, so that a long
    // list cannot exhaust the stack.
    TJSon* sibling = next_;
    next_ = nullptr;
    while (sibling) {
        TJSon* following = sibling->next_;
        sibling->next_ = nullptr;
        delete sibling;
        sibling = following;
    }
}

void TJSon::releasePayload()
{
    if (isList())
        delete payload_.child;
    else if (kind_ == Value)
        delete[] payload_.text;
    payload_.child = nullptr;
}

TJSon* TJSon::load(const char* path)
{
    if (!path) return nullptr;
    STDFileStream stream(openRegularFile(path), true);
    if (!stream.isOpen()) return nullptr;
    const int64_t size = stream.size();
    if (size <= 0 || size > std::numeric_limits<int32_t>::max() - 1) return nullptr;
    char* buffer = new char[static_cast<size_t>(size) + 1];
    const int32_t got = stream.read(buffer, static_cast<int32_t>(size));
    const int32_t length = got > 0 ? got : 0;
    buffer[length] = '\0';
    TJSon* tree = parse(buffer, length);
    delete[] buffer;
    return tree;
}

TJSon* TJSon::parse(const char* text, int length)
{
    if (!text || length <= 0) return nullptr;
    const void* nul = std::memchr(text, '\0', static_cast<size_t>(length));
    const size_t usable = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : static_cast<size_t>(length);
    Parser parser(text, usable);
    return parser.parseDocument();
}

TJSon* TJSon::find(const char* path, bool create, char separator)
{
    if (!path) return nullptr;
    TJSon* node = this;

    // The path may start with this node's own name.
    if (name_ && std::strcmp(name_, path) != 0) {
        const size_t nameLength = std::strlen(name_);
        if (std::strncmp(name_, path, nameLength) == 0 && path[nameLength] == separator)
            path += nameLength + 1;
    }

    for (;;) {
        if (node->name_ && std::strcmp(node->name_, path) == 0) return node;
        if (node->kind_ != Object) return nullptr;

        const char* end = std::strchr(path, separator);
        const size_t componentLength = end ? static_cast<size_t>(end - path) : std::strlen(path);
        const bool lastComponent = path[componentLength] == '\0';

        TJSon* match = nullptr;
        TJSon* lastChild = nullptr;
        for (TJSon* child = node->payload_.child; child; child = child->next_) {
            lastChild = child;
            if (child->name_ && std::strlen(child->name_) == componentLength &&
                std::strncmp(child->name_, path, componentLength) == 0) {
                match = child;
                break;
            }
        }

        if (!match) {
            if (!create || componentLength == 0) return nullptr;
            match = new TJSon;
            match->kind_ = Object;
            match->name_ = copyText(path, componentLength);
            if (lastChild)
                lastChild->next_ = match;
            else
                node->payload_.child = match;
        }
        if (lastComponent) return match;
        node = match;
        path += componentLength + 1;
    }
}

TJSon* TJSon::firstChild() const
{
    return isList() ? payload_.child : nullptr;
}

int TJSon::childCount() const
{
    int count = 0;
    for (TJSon* child = firstChild(); child; child = child->next_) ++count;
    return count;
}

const char* TJSon::value() const
{
    return kind_ == Value ? payload_.text : nullptr;
}

TJSon* TJSon::getChild(const char* name) const
{
    if (!name) return nullptr;
    for (TJSon* child = firstChild(); child; child = child->next_)
        if (child->name_ && std::strcmp(child->name_, name) == 0) return child;
    return nullptr;
}

const char* TJSon::getString(const char* name) const
{
    const TJSon* child = getChild(name);
    return child ? child->value() : nullptr;
}

bool TJSon::getBool(const char* name) const
{
    const char* text = getString(name);
    return text && std::strcmp(text, "true") == 0;
}

float TJSon::getFloat(const char* name, float defaultValue) const
{
    const TJSon* child = getChild(name);
    if (!child || child->kind_ != Value) return defaultValue;
    const char* text = child->value();
    return text ? static_cast<float>(toNumber(text)) : defaultValue;
}

int TJSon::helper_readFloatList(const char* text, float* out, int n)
{
    if (!text) return 0;
    enum { MaxToken = 31 };
    int stored = 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == ',') ++p;
        if (*p == '\0') break;
        char token[MaxToken + 1];
        size_t length = 0;
        while (*p != '\0' && *p != ' ' && *p != ',') {
            if (length < MaxToken) token[length++] = *p; // longer tokens are cut at 31 characters
            ++p;
        }
        token[length] = '\0';
        const float number = static_cast<float>(toNumber(token));
        if (stored < n)
            out[stored++] = number;
        else
            LOG_DEBUG(Engine, "%s", "WARNING! TJSon::helper_readFloatList: List size too small. Ignoring value.");
    }
    return stored;
}
