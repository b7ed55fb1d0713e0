/*
 * Fills a CString with its own copy of a string resource.
 */
#include "afx_string.h"

#include "afx_resources.h"

bool CString::LoadString(unsigned id) {
    const char* text = AfxFindString(id);
    text_ = text ? text : "";
    return text != nullptr;
}
