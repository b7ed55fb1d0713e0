// CString: an owned narrow string of bytes.
#pragma once

#include <string>

class CString {
public:
    CString() = default;
    CString(const char* text) : text_(text ? text : "") {}  // NOLINT: implicit, as the framework's
    CString(std::string text) : text_(std::move(text)) {}   // NOLINT

    // Replaces the contents with string resource id; false, and empty, if there is none.
    bool LoadString(unsigned id);

    bool IsEmpty() const { return text_.empty(); }
    operator const char*() const { return text_.c_str(); }  // NOLINT: valid while unchanged
    const std::string& str() const { return text_; }

private:
    std::string text_;
};
