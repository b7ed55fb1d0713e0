/*
 * Finds dialogs, strings and icons by id in the tables the program has set. theResources only
 * points to them, and lookups return pointers into them, so the tables must stay alive and
 * unchanged while either is in use.
 */
#include "afx_resources.h"

#include <algorithm>

namespace {

HINSTANCE theResources = nullptr;

// kind names the table to search, so one search serves each sort of resource; with duplicate ids
// the first wins.
template <class Resource>
const Resource* findById(const std::vector<Resource> ModuleResources::*kind, UINT id) {
    if (!theResources) return nullptr;
    const std::vector<Resource>& resources = theResources->*kind;
    const auto found = std::find_if(resources.begin(), resources.end(),
                                    [id](const Resource& resource) { return resource.id == id; });
    return found == resources.end() ? nullptr : &*found;
}

}  // namespace

void AfxSetResourceHandle(HINSTANCE resources) { theResources = resources; }

HINSTANCE AfxGetResourceHandle() { return theResources; }

const DialogTemplate* AfxFindDialogTemplate(UINT id) {
    return findById(&ModuleResources::dialogs, id);
}

const char* AfxFindString(UINT id) {
    const StringResource* string = findById(&ModuleResources::strings, id);
    return string ? string->text : nullptr;
}

const char* AfxFindIconPath(UINT id) {
    const IconResource* icon = findById(&ModuleResources::icons, id);
    return icon ? icon->path : nullptr;
}
