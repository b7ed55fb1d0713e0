#include "afx_resources.h"

#include <algorithm>

namespace {

template <class Resource>
const Resource* findById(const std::vector<Resource>& resources, UINT id) {
    const auto found = std::find_if(resources.begin(), resources.end(),
                                    [id](const Resource& resource) { return resource.id == id; });
    return found == resources.end() ? nullptr : &*found;
}

}  // namespace

const DialogTemplate* AfxFindDialogTemplate(UINT id) {
    return findById(AfxGetModuleResources().dialogs, id);
}

const char* AfxFindString(UINT id) {
    const StringResource* string = findById(AfxGetModuleResources().strings, id);
    return string ? string->text : nullptr;
}

const char* AfxFindIconPath(UINT id) {
    const IconResource* icon = findById(AfxGetModuleResources().icons, id);
    return icon ? icon->path : nullptr;
}
