#pragma once
// The engine's small reader for the JSON-like text files of the bundle ("assets/main.conf",
// "assets/skintool.json"). It builds a tree of named nodes: objects, arrays and values.
// Numbers and booleans stay text until a getter converts them.
//
// The reader is deliberately simple: no escape sequences, no validation, and a bare token
// (a number, true, false) ends only at a separator (CR, LF, tab, space or comma), so a
// closing brace written directly after it becomes part of the token. The data files
// therefore always follow a value with a comma, space or line break.

class TJSon {
public:
    enum Kind { Empty = 0, Object = 1, Value = 2, Array = 3 };

    TJSon() = default;
    // Deletes the payload (children or text), the name and every following sibling.
    virtual ~TJSon();

    TJSon(const TJSon&) = delete;
    TJSon& operator=(const TJSon&) = delete;

    // Reads and parses a whole file; null when it is missing or empty.
    // The result is the first top-level member; its next() links lead to the others.
    static TJSon* load(const char* path);
    // Parses `length` bytes of text (a NUL ends the text earlier); null when nothing is found.
    static TJSon* parse(const char* text, int length);

    // Walks a path of names separated by `separator`, starting at this node. The path may
    // begin with this node's own name ("looks/Warm" on the node "looks"). With `create`,
    // missing components become new object nodes.
    TJSon* find(const char* path, bool create = false, char separator = '/');

    TJSon* firstChild() const;
    int childCount() const;
    // The text of a value node, else null.
    const char* value() const;
    // The first direct child with this name, else null.
    TJSon* getChild(const char* name) const;
    // The text of the named child when it is a value, else null.
    const char* getString(const char* name) const;
    // True only when the named child is a value whose text is exactly "true".
    bool getBool(const char* name) const;
    // The named child's text as a number (C-locale syntax whatever the process locale),
    // or `defaultValue` when there is no such child or it is not a value.
    float getFloat(const char* name, float defaultValue) const;

    // Reads numbers separated by spaces or commas into out[0..n-1]; returns how many were
    // stored. Numbers beyond n are reported and ignored.
    static int helper_readFloatList(const char* text, float* out, int n);

    const char* name() const { return name_; }
    int kind() const { return kind_; }
    TJSon* next() const { return next_; }

private:
    class Parser;

    bool isList() const { return kind_ == Object || kind_ == Array; }
    void releasePayload();

    char* name_ = nullptr;
    int kind_ = Empty;
    // First child of an object or array, owned text of a value, else null.
    union {
        TJSon* child;
        char* text;
    } payload_ = {nullptr};
    TJSon* next_ = nullptr;
};
