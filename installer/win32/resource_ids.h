// Resource and control numbers of Install.exe, shared by its resource
// script, its code and the tests that drive it.
#ifndef DRASKEL_INSTALLER_WIN32_RESOURCE_IDS_H_
#define DRASKEL_INSTALLER_WIN32_RESOURCE_IDS_H_

// The lowest icon number is the program file's icon.
#define IDI_PROGRAM 1
#define IDI_WINDOW 2
#define IDB_PICTURE 3

#define IDC_PROMPT 101
#define IDC_DRIVE_LIST 102
#define IDC_FOLDER_LIST 103
#define IDC_STATUS 104
#define IDC_INSTALL 105
#define IDC_FILE_LIST 106
#define IDC_PICTURE 107
#define IDC_AUTHOR 108
#define IDC_TITLE 109
#define IDC_MODS_LABEL 110
#define IDC_MODS_LIST 111
#define IDC_UNINSTALL 112

#define IDT_DETECTION 1

#endif  // DRASKEL_INSTALLER_WIN32_RESOURCE_IDS_H_
