// The entry point of a program built on the layer; its CWinApp object does the rest.
#include "afx_win_app.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
