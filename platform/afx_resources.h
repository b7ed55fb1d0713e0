// The program's resources as the layer finds them: dialog templates, strings, icons and
// the version. The program hands them over with AfxSetResourceHandle before start-up.
#pragma once

#include "afx_defs.h"

#include <utility>
#include <vector>

enum class DialogItemClass { Button, Edit, Static, Progress };

struct DialogItemTemplate {
    int id;
    DialogItemClass windowClass;
    const char* text;
    UINT iconId;                // the icon an SS_ICON static shows, else 0
    short x, y, cx, cy;         // dialog units
    DWORD style;
};

struct DialogTemplate {
    UINT id;
    short cx, cy;               // client size in dialog units
    DWORD style;
    DWORD exStyle;
    const char* caption;
    const char* fontFace;
    int pointSize;
    std::vector<DialogItemTemplate> items;  // in tab order
};

// Strings of the layer's own, which the program's string table holds: ids from 0xE000 up.
enum : UINT {
    AFX_IDS_NO_DISPLAY = 0xEF00,  // "%s: ..." with the program's name: there is no display
};

struct StringResource {
    UINT id;
    const char* text;
};

struct IconResource {
    UINT id;
    const char* path;           // an .ico file among the Qt resources
};

struct VersionResource {
    const char* fileVersion;
    const char* productVersion;
    std::vector<std::pair<const char*, const char*>> strings;  // key, value
};

struct ModuleResources {
    std::vector<DialogTemplate> dialogs;
    std::vector<StringResource> strings;
    std::vector<IconResource> icons;
    VersionResource version;
};

using HINSTANCE = const ModuleResources*;

// The resources every lookup searches; null (the default) finds nothing.
void AfxSetResourceHandle(HINSTANCE resources);
HINSTANCE AfxGetResourceHandle();

const DialogTemplate* AfxFindDialogTemplate(UINT id);
const char* AfxFindString(UINT id);     // null when there is no such string
const char* AfxFindIconPath(UINT id);   // null when there is no such icon
